/*
 * Draws a looping animation in which a sheet of paper arcs from a folder at the left edge to a
 * folder at the right edge. setPlaying, showEvent and hideEvent all go through updateTimer, so the
 * timer runs only while the animation is on and the widget is visible. Each tick of the timer
 * advances m_frame and asks for a repaint, and paintEvent works out the sheet's position from
 * m_frame alone.
 */
#include "CopyAnimation.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include <cmath>
#include <numbers>

namespace korvan {

namespace {

// A folder with its tab, in R.
void drawFolder(QPainter &p, const QRectF &r, const QColor &fill)
{
    QPainterPath path;
    // The tab is 22% of the height. The body starts that far down, and the tab's top runs from the
    // left edge to 35% of the width, then slopes down to 45%. For a height of 28 the tab is 6.16
    // high.
    const qreal tab = r.height() * 0.22;
    path.moveTo(r.left(), r.top() + tab);
    path.lineTo(r.left(), r.bottom());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.right(), r.top() + tab);
    path.lineTo(r.left() + r.width() * 0.45, r.top() + tab);
    path.lineTo(r.left() + r.width() * 0.35, r.top());
    path.lineTo(r.left(), r.top());
    path.closeSubpath();
    p.setPen(QPen(fill.darker(160), 1));
    p.setBrush(fill);
    p.drawPath(path);
}

// A sheet of paper with a few lines of text, in R.
void drawSheet(QPainter &p, const QRectF &r, const QPalette &palette)
{
    p.setPen(QPen(palette.color(QPalette::WindowText), 1));
    p.setBrush(palette.color(QPalette::Base));
    p.drawRect(r);
    p.setPen(QPen(palette.color(QPalette::Mid), 1));
    for (int i = 1; i <= 3; ++i) {
        // The lines sit at 1/4.5, 2/4.5 and 3/4.5 of the height, which leaves the lower third
        // blank; for a height of 20 they are about 4.4, 8.9 and 13.3 below the top.
        const qreal y = r.top() + r.height() * i / 4.5;
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
    }
}

} // namespace

CopyAnimation::CopyAnimation(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Copy animation"));
    setObjectName(QStringLiteral("CopyAnimation"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CopyAnimation::sizeHint() const
{
    return {200, 44};
}

void CopyAnimation::setPlaying(bool on)
{
    m_playing = on;
    updateTimer();
}

void CopyAnimation::updateTimer()
{
    // Calling start on a running QBasicTimer restarts it, so repeated calls leave a single timer.
    if (m_playing && isVisible())
        m_timer.start(kFrameMs, this);
    else
        m_timer.stop();
}

void CopyAnimation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void CopyAnimation::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void CopyAnimation::timerEvent(QTimerEvent *event)
{
    // Timers other than the animation's go to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    ++m_frame;
    update();
}

void CopyAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted 200x44 the area is 196x40 at (2,2), the folders are 44 wide, from is
    // (2,14,44,28) and to is (154,14,44,28).
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    const qreal folderWidth = area.height() * 1.1;
    const QColor folder = palette().color(QPalette::Highlight).lighter(150);
    const QRectF from(area.left(), area.top() + area.height() * 0.3, folderWidth, area.height() * 0.7);
    const QRectF to(area.right() - folderWidth, from.top(), folderWidth, from.height());
    drawFolder(p, from, folder);
    drawFolder(p, to, folder);

    // The sheet leaves the first folder, arcs over and drops into the second.
    const qreal t = qreal(m_frame % kFramesPerTrip) / (kFramesPerTrip - 1);
    const QSizeF sheet(area.height() * 0.42, area.height() * 0.52);
    const qreal x0 = from.center().x() - sheet.width() / 2;
    const qreal x1 = to.center().x() - sheet.width() / 2;
    const qreal x = x0 + (x1 - x0) * t;
    // At the ends of a trip the sine is 0, so the sheet rises 35% of its height above the folder's
    // top: at the hinted size, y = 14 - 7.28 = 6.72. Mid-trip it rises a further 12, to -5.28.
    const qreal y = from.top() - sheet.height() * 0.35 - std::sin(t * std::numbers::pi) * (from.top() - area.top());
    // The clamp keeps the sheet inside the area, so at the hinted size frames 2 to 13 of each trip
    // hold it at the top edge.
    drawSheet(p, QRectF(QPointF(x, std::max(area.top(), y)), sheet), palette());
}

} // namespace korvan
