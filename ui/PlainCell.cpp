#include "PlainCell.h"

#include "GlyphShaper.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace korvan {

namespace {

// Lays the layout's text out on one line of WIDTH, as the style does.
void layOut(QTextLayout &layout, int width)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

} // namespace

// Where the cell's text is placed glyph by glyph (left to right, from the left): the shaper, and
// the text as the style shows it in a room of ROOM, cut at the right end where it does not fit.
bool PlainCell::cutText(const QStyleOptionViewItem &option, const QString &text, int room, GlyphShaper **shaper, QString *shown)
{
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(option.direction, option.displayAlignment) & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    if (option.direction != Qt::LeftToRight || horizontal != Qt::AlignLeft)
        return false;
    *shaper = &GlyphShaper::forFont(option.font);
    qreal width = 0;
    if (!(*shaper)->measure(text, &width))
        return false;
    *shown = text;
    return width <= room || (option.textElideMode == Qt::ElideRight && (*shaper)->elide(text, room, shown));
}

int PlainCell::textMargin(const QStyleOptionViewItem &option, const QStyle *style)
{
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
}

int PlainCell::textRoom(const QStyleOptionViewItem &option, const QStyle *style)
{
    return option.rect.width() - 2 * textMargin(option, style);
}

QString PlainCell::shownText(const QStyleOptionViewItem &option, const QString &text, const QStyle *style)
{
    GlyphShaper *shaper = nullptr;
    QString shown;
    return cutText(option, text, textRoom(option, style), &shaper, &shown) ? shown : text;
}

std::unique_ptr<PlainCell> PlainCell::make(const QStyleOptionViewItem &option, const QStyle *style, bool placeGlyphs)
{
    constexpr QStyleOptionViewItem::ViewItemFeatures kPlain = QStyleOptionViewItem::HasDisplay;
    if ((option.features & ~kPlain) || (option.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing))
        || (option.backgroundBrush.style() != Qt::NoBrush && option.backgroundBrush.style() != Qt::SolidPattern)
        || option.text.contains(QChar::LineSeparator) || option.text.contains(u'\n'))
        return nullptr;
    std::unique_ptr<PlainCell> cell(new PlainCell);
    cell->m_size = option.rect.size();
    if (option.backgroundBrush.style() == Qt::SolidPattern)
        cell->m_fill = option.backgroundBrush.color();
    if (option.text.isEmpty())
        return cell;

    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    cell->m_pen = option.palette.color(group, QPalette::Text);
    const int margin = textMargin(option, style);
    const QRect textRect = QRect(QPoint(0, 0), option.rect.size()).adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));

    cell->m_hasText = true;
    qreal width = 0;
    QRectF ink;
    // A text too wide for the cell is cut as the style cuts it, and the cut text placed.
    GlyphShaper *shaper = nullptr;
    QString shown;
    if (placeGlyphs && cutText(option, option.text, textRect.width(), &shaper, &shown) && shaper->shape(shown, &cell->m_glyphs, &width, &ink)) {
        const QSize extent(textRect.width(), shaper->lineHeight());
        cell->m_textAt = QPointF(textRect.x(), QStyle::alignedRect(Qt::LayoutDirectionAuto, option.displayAlignment, extent, textRect).top());
        cell->m_placedGlyphs = true;
        // Smoothed edges may reach a pixel beyond the outlines.
        cell->m_inside = QRectF(QPointF(0, 0), QSizeF(cell->m_size)).contains(ink.translated(cell->m_textAt).adjusted(-2, -2, 2, 2));
        return cell;
    }

    // The text's place comes from its whole length; a text too long for the cell is cut.
    cell->m_layout = std::make_unique<QTextLayout>();
    QTextLayout &layout = *cell->m_layout;
    layout.setText(option.text);
    layout.setFont(option.font);
    layout.setTextOption(textOption);
    layOut(layout, textRect.width());
    const QSize extent = layout.boundingRect().size().toSize();
    const int top = QStyle::alignedRect(Qt::LayoutDirectionAuto, option.displayAlignment, extent, textRect).top();
    if (layout.lineCount() == 1 && layout.lineAt(0).naturalTextWidth() > textRect.width()) {
        layout.setText(QFontMetrics(option.font).elidedText(option.text, option.textElideMode, textRect.width()));
        layOut(layout, textRect.width());
    }
    cell->m_textAt = QPointF(textRect.x(), top);
    return cell;
}

void PlainCell::draw(QPainter *painter, QPoint at, bool clip) const
{
    const QRect rect(at, m_size);
    if (m_fill.isValid())
        painter->fillRect(rect, m_fill);
    if (!m_hasText)
        return;
    clip = clip && !m_inside;
    if (clip) {
        painter->save();
        painter->setClipRect(rect);
    }
    const QPen pen = painter->pen();
    painter->setPen(m_pen);
    if (m_placedGlyphs)
        painter->drawGlyphRun(m_textAt + at, m_glyphs);
    else
        m_layout->draw(painter, m_textAt + at);
    if (clip)
        painter->restore();
    else
        painter->setPen(pen);
}

} // namespace korvan
