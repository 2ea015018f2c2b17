/*
 * Keeps, for each registered control, its design rectangle and font size, and rebuilds its
 * geometry from those numbers on each resize of the watched form. The constructor installs the
 * object as the form's event filter, so a resize reaches apply() without the form doing anything.
 * apply() can also be called directly, and it ends by passing the client size to the after-layout
 * callback.
 */
#include "LayoutScaler.h"

#include <QEvent>
#include <QWidget>

#include <cmath>

namespace korvan {

LayoutScaler::LayoutScaler(QWidget *form, QSize designClientSize)
    : QObject(form), m_form(form), m_design(designClientSize)
{
    form->installEventFilter(this);
}

void LayoutScaler::addControl(QWidget *control, QRect design, int designFontPixels, bool autoSize)
{
    m_entries.append({control, design, designFontPixels, autoSize});
}

void LayoutScaler::apply(QSize client)
{
    // A zero or negative width or height is skipped; with a zero width, every font would fall to
    // one pixel.
    if (client.isEmpty())
        return;
    const double sx = double(client.width()) / m_design.width();
    const double sy = double(client.height()) / m_design.height();
    // Example: for a design of 800x600 and a client of 1200x600, sx is 1.5, sy is 1 and sf is 1,
    // so a control at left 100 moves to 150 and a 12-pixel font stays at 12.
    const double sf = std::min(sx, sy);
    auto scaled = [](int value, double factor) { return int(std::lround(value * factor)); };
    for (const Entry &e : m_entries) {
        QFont font = e.control->font();
        const int pixels = std::max(1, scaled(e.fontPixels, sf));
        if (font.pixelSize() != pixels) {
            font.setPixelSize(pixels);
            e.control->setFont(font);
        }
        const QPoint topLeft(scaled(e.design.left(), sx), scaled(e.design.top(), sy));
        if (e.autoSize) {
            e.control->move(topLeft);
            e.control->adjustSize();
        } else {
            e.control->setGeometry(QRect(topLeft, QSize(scaled(e.design.width(), sx), scaled(e.design.height(), sy))));
        }
    }
    if (m_afterLayout)
        m_afterLayout(client);
}

bool LayoutScaler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form && event->type() == QEvent::Resize && !m_form->isMinimized())
        apply(m_form->size());
    return QObject::eventFilter(watched, event);
}

} // namespace korvan
