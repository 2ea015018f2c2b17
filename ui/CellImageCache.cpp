#include "CellImageCache.h"

#include "GridModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPaintEngine>

namespace korvan {

namespace {

// A shelf holds some hundred cells of a column at pixel ratio 1; each column's cells have a shelf
// of their own (two where the row height changes), and a grid whose columns are being resized
// keeps the last few widths.
constexpr qsizetype kShelfBytes = 2 * 1024 * 1024;
constexpr int kShelves = 8;
constexpr int kCurrentRow = 1 << 30; // beside the style's state flags
constexpr int kAlternateRow = 1 << 29;

} // namespace

size_t qHash(const CellImageCache::Key &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.width, key.height, key.flags);
}

CellImageCache::CellImageCache(QObject *parent) : QStyledItemDelegate(parent), m_pictures(kShelfBytes, kShelves) {}

void CellImageCache::setQuickDrawing(bool on)
{
    m_quickDrawing = on;
    m_pictures.clear();
}

std::unique_ptr<QPixmap> CellImageCache::newImage(QSize size, qreal ratio, const QColor &base)
{
    auto image = std::make_unique<QPixmap>((QSizeF(size) * ratio).toSize());
    image->setDevicePixelRatio(ratio);
    image->fill(base);
    return image;
}

void CellImageCache::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const auto *model = qobject_cast<const GridModel *>(index.model());
    // Only plain cells of a grid model on an opaque, plain surface are kept: beneath them lies
    // the view's base colour alone.
    const QWidget *surface = view ? view->viewport() : nullptr;
    const QBrush base = surface ? surface->palette().brush(surface->backgroundRole()) : QBrush();
    // Images are copied at whole device pixels, at the painter's scale (the screen's pixel ratio,
    // or that of a picture the grid is rendered into); a cell that falls between device pixels (a
    // fractional scale) is drawn by the standard delegate each time.
    const QTransform &device = painter->deviceTransform();
    const qreal ratio = device.m11();
    if (!model || !surface || !surface->autoFillBackground() || base.style() != Qt::SolidPattern || option.rect.isEmpty()
        || (option.state & QStyle::State_HasFocus) || device.type() > QTransform::TxScale || ratio <= 0 || device.m22() != ratio
        || device.mapRect(QRectF(option.rect)) != QRectF(device.mapRect(QRectF(option.rect)).toAlignedRect())) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const qint64 palette = option.palette.cacheKey() ^ (qint64(base.color().rgba()) << 20);
    // How the view shows every cell: its style, direction, where it cuts a text, and wrapping.
    const LookKey<4> shownAs{{qint64(quintptr(view->style())), qint64(option.direction), qint64(option.textElideMode),
                              qint64(option.features & QStyleOptionViewItem::WrapText)}};
    if (ratio != m_ratio || palette != m_palette || option.font != m_font || shownAs != m_shownAs) {
        m_pictures.clear();
        m_plainLooks.clear();
        m_ratio = ratio;
        m_palette = palette;
        m_font = option.font;
        m_shownAs = shownAs;
    }
    // The cell under the mouse is marked by some styles.
    const int flags = int(option.state & (QStyle::State_Selected | QStyle::State_Enabled | QStyle::State_Active | QStyle::State_MouseOver))
                      | (index.row() == model->currentRow() ? kCurrentRow : 0)
                      | (option.features & QStyleOptionViewItem::Alternate ? kAlternateRow : 0);
    // Keyed by the text as shown: a text cut at the cell's edge looks like every other text cut
    // the same way (dates cut to their month, say).
    const QString text = index.data(Qt::DisplayRole).toString();
    Key key{m_quickDrawing ? PlainCell::shownText(option, text, view->style()) : text, option.rect.width(), option.rect.height(), flags};
    if (m_pictures.draw(key, painter, option.rect.topLeft())) {
        ++m_copied;
        return;
    }
    ++m_drawn;
    const bool keep = m_pictures.secondSight(key);
    const std::unique_ptr<PlainCell> plain = m_quickDrawing ? plainCell(option, index, base.color(), painter) : nullptr;
    if (plain)
        ++m_quick;
    if (QRect at; paintsOntoImage(painter, option.rect, &at)) {
        // Drawn straight onto the window's image, and the cell's pixels kept from there.
        if (plain)
            plain->draw(painter, option.rect.topLeft(), true);
        else
            QStyledItemDelegate::paint(painter, option, index);
        if (keep)
            m_pictures.keep(key, *static_cast<const QImage *>(painter->paintEngine()->paintDevice()), at, ratio);
        return;
    }
    const std::unique_ptr<QPixmap> picture = newImage(option.rect.size(), ratio, base.color());
    {
        QPainter p(picture.get());
        p.setRenderHints(painter->renderHints());
        if (plain) {
            plain->draw(&p, QPoint(0, 0), false);
        } else {
            QStyleOptionViewItem at = option;
            at.rect = QRect(QPoint(0, 0), option.rect.size());
            QStyledItemDelegate::paint(&p, at, index);
        }
    }
    const QImage image = picture->toImage();
    painter->drawImage(option.rect.topLeft(), image);
    if (keep)
        m_pictures.keep(key, image, image.rect(), ratio);
}

// Whether the painter draws onto an image in memory, and all of RECT within what this paint
// covers, so that what is drawn there can be read back; AT is RECT in the image's pixels.
bool CellImageCache::paintsOntoImage(QPainter *painter, const QRect &rect, QRect *at)
{
    QPaintEngine *engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter->hasClipping())
        return false;
    const QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    *at = painter->deviceTransform().mapRect(QRectF(rect)).toAlignedRect();
    const QRegion covered = engine->systemClip();
    return static_cast<const QImage *>(device)->rect().contains(*at) && !covered.isEmpty() && (QRegion(*at) - covered).isEmpty();
}

std::unique_ptr<PlainCell> CellImageCache::plainCell(const QStyleOptionViewItem &option, const QModelIndex &index,
                                                     const QColor &base, QPainter *painter) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QStyle *style = cell.widget ? cell.widget->style() : QApplication::style();
    // Placed glyphs first; where they do not match in this look, the laid-out text.
    for (const bool placeGlyphs : {true, false}) {
        std::unique_ptr<PlainCell> plain = PlainCell::make(cell, style, placeGlyphs);
        if (!plain)
            return nullptr;
        // The look of the cell: everything its picture depends on but its text and width.
        const LookKey<15> look{{qint64(quintptr(style)),
                                qint64(cell.state & (QStyle::State_Enabled | QStyle::State_Active | QStyle::State_MouseOver)),
                                qint64(cell.palette.color(QPalette::Normal, QPalette::Text).rgba()),
                                qint64(cell.palette.color(QPalette::Inactive, QPalette::Text).rgba()),
                                qint64(cell.palette.color(QPalette::Disabled, QPalette::Text).rgba()),
                                qint64(cell.backgroundBrush.style()), qint64(cell.backgroundBrush.color().rgba()),
                                qint64(cell.displayAlignment), qint64(cell.textElideMode), qint64(cell.direction),
                                qint64(cell.features), qint64(cell.rect.height()), qint64(base.rgba()), qint64(painter->renderHints()),
                                qint64(plain->kind())}};
        auto known = m_plainLooks.constFind(look);
        if (known == m_plainLooks.cend())
            known = m_plainLooks.insert(look, drawsAsStandard(*plain, option, cell, index, base, painter->renderHints()));
        if (*known)
            return plain;
        if (plain->kind() != PlainCell::Kind::PlacedGlyphs)
            return nullptr;
    }
    return nullptr;
}

// The first cell of a look: the style places its text over the cell, and both drawings give the
// same picture.
bool CellImageCache::drawsAsStandard(const PlainCell &plain, const QStyleOptionViewItem &option, const QStyleOptionViewItem &cell,
                                     const QModelIndex &index, const QColor &base, QPainter::RenderHints hints) const
{
    QStyleOptionViewItem at = option;
    at.rect = QRect(QPoint(0, 0), option.rect.size());
    QStyleOptionViewItem atCell = cell;
    atCell.rect = at.rect;
    const QStyle *style = cell.widget ? cell.widget->style() : QApplication::style();
    if (style->subElementRect(QStyle::SE_ItemViewItemText, &atCell, cell.widget) != at.rect)
        return false;
    const std::unique_ptr<QPixmap> standard = newImage(at.rect.size(), m_ratio, base);
    const std::unique_ptr<QPixmap> quick = newImage(at.rect.size(), m_ratio, base);
    QPainter p(standard.get()), q(quick.get());
    p.setRenderHints(hints);
    q.setRenderHints(hints);
    QStyledItemDelegate::paint(&p, at, index);
    plain.draw(&q, QPoint(0, 0), true);
    p.end();
    q.end();
    return standard->toImage() == quick->toImage();
}

} // namespace korvan
