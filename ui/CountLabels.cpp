/*
 * Scales a pair of labels' positions and fonts from a design layout to the current client size.
 * When the texts would not fit, it shrinks both fonts until they do. The constructor only stores
 * its arguments. place reads the neighbour's current geometry, which is why the neighbour must be
 * placed first.
 */
#include "CountLabels.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace korvan {

namespace {

int scaled(int value, double factor)
{
    // std::lround rounds halves away from zero, so 2.5 becomes 3.
    return int(std::lround(value * factor));
}

void setPixelSize(QLabel *label, int pixels)
{
    QFont font = label->font();
    // Only a size that differs is set, so the loop's repeated passes do not give a label its font
    // again.
    if (font.pixelSize() != pixels) {
        font.setPixelSize(pixels);
        label->setFont(font);
    }
}

} // namespace

CountLabels::CountLabels(QLabel *count, QRect countDesign, int countFontPixels, QLabel *words, QRect wordsDesign,
                         int wordsFontPixels, QWidget *leftNeighbour, QSize designClientSize)
    : m_count(count), m_countDesign(countDesign), m_countFont(countFontPixels), m_words(words), m_wordsDesign(wordsDesign),
      m_wordsFont(wordsFontPixels), m_leftNeighbour(leftNeighbour), m_design(designClientSize)
{
}

void CountLabels::place(QSize client) const
{
    // An empty client, as when minimised, leaves the labels as they were rather than scaling
    // everything towards zero.
    if (client.isEmpty())
        return;
    const double sx = double(client.width()) / m_design.width();
    const double sy = double(client.height()) / m_design.height();
    // Positions scale per axis, while fonts and gaps use the smaller ratio. A 400x300 design shown
    // at 800x300 doubles x positions but keeps fonts at their design sizes.
    const double sf = std::min(sx, sy);
    const QPoint countAt(scaled(m_countDesign.left(), sx), scaled(m_countDesign.top(), sy));
    const QPoint wordsAt(scaled(m_wordsDesign.left(), sx), scaled(m_wordsDesign.top(), sy));
    const int gap = std::max(2, scaled(6, sf));     // between the words and the count, and the button
    const int right = client.width() - std::max(1, scaled(4, sf)); // where a moved count ends
    // The labels may start no further left than one gap past the neighbour's right edge.
    const int left = m_leftNeighbour->geometry().right() + 1 + gap;

    const int countFont = std::max(1, scaled(m_countFont, sf));
    const int wordsFont = std::max(1, scaled(m_wordsFont, sf));
    QSize countSize, wordsSize;
    int countX = countAt.x(), wordsX = wordsAt.x();
    // From the scaled fonts down, in step, until the two fit between the button and the edge.
    for (int pixels = countFont; pixels >= 1; --pixels) {
        setPixelSize(m_count, pixels);
        // The words' font follows the count's in proportion. With fonts of 20 and 12, a count font
        // of 15 gives the words 9, kept between 1 and 12.
        setPixelSize(m_words, std::clamp(int(std::lround(double(pixels) * wordsFont / countFont)), 1, wordsFont));
        countSize = m_count->sizeHint();
        wordsSize = m_words->sizeHint();
        // The count keeps its scaled x when it ends inside the client; otherwise it ends at right.
        countX = countAt.x() + countSize.width() <= client.width() ? countAt.x() : right - countSize.width();
        wordsX = std::min(wordsAt.x(), countX - gap - wordsSize.width());
        // If no size fits, the labels keep the one-pixel fonts and positions from the last pass.
        if (wordsX >= left)
            break;
    }
    m_count->setGeometry(QRect(QPoint(countX, countAt.y()), countSize));
    m_words->setGeometry(QRect(QPoint(wordsX, wordsAt.y()), wordsSize));
}

} // namespace korvan
