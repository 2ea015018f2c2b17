#pragma once

#include <QRect>
#include <QSize>

class QLabel;
class QWidget;

namespace korvan {

// Places the record count (COUNT, Label1) and the words left of it (WORDS, Label2) so that both
// always show their whole text, at every client size:
// - at their design places scaled with the client size (as every control) whenever the count's
//   text ends inside the client area there;
// - otherwise the count moves left until it ends inside the client area, the words kept to its
//   left, neither reaching over LEFTNEIGHBOUR (the "Export" button);
// - where even that cannot fit, both fonts shrink, in step, until it does.
// Fonts otherwise scale by the smaller of the width and height proportions, as every control's.
class CountLabels {
public:
    CountLabels(QLabel *count, QRect countDesign, int countFontPixels, QLabel *words, QRect wordsDesign, int wordsFontPixels,
                QWidget *leftNeighbour, QSize designClientSize);

    // Places both labels for a client of CLIENT size; LEFTNEIGHBOUR must stand at its place for
    // that size already. Call again whenever either text changes.
    void place(QSize client) const;

private:
    QLabel *m_count;
    QRect m_countDesign;
    int m_countFont;
    QLabel *m_words;
    QRect m_wordsDesign;
    int m_wordsFont;
    QWidget *m_leftNeighbour;
    QSize m_design;
};

} // namespace korvan
