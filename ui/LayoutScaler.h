#pragma once

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace korvan {

// Scales a window's layout with its client size: at every change of the client size (except
// minimising) every registered control, shown or hidden, is placed afresh from its design values,
// left edge and width in proportion to the client width against the design width, top edge and
// height likewise; fonts scale by the smaller of the two proportions. Each layout starts from the
// design values, so no sequence of resizes drifts. Controls marked auto-sized (labels) keep their
// proportional position and take the size their text needs.
class LayoutScaler : public QObject {
    Q_OBJECT
public:
    LayoutScaler(QWidget *form, QSize designClientSize);

    void addControl(QWidget *control, QRect design, int designFontPixels, bool autoSize = false);
    void apply(QSize clientSize);
    // Runs after every layout, with the client size, for controls placed by rules of their own.
    void setAfterLayout(std::function<void(QSize)> afterLayout) { m_afterLayout = std::move(afterLayout); }
    QSize designClientSize() const { return m_design; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QWidget *control;
        QRect design;
        int fontPixels;
        bool autoSize;
    };
    QWidget *m_form;
    QSize m_design;
    QList<Entry> m_entries;
    std::function<void(QSize)> m_afterLayout;
};

} // namespace korvan
