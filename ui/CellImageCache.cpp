#include "CellImageCache.h"

#include "GridModel.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace korvan {

namespace {

constexpr int kCacheBytes = 8 * 1024 * 1024;
constexpr int kCurrentRow = 1 << 30; // beside the style's state flags

} // namespace

size_t qHash(const CellImageCache::Key &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.width, key.height, key.flags);
}

CellImageCache::CellImageCache(QObject *parent) : QStyledItemDelegate(parent), m_images(kCacheBytes) {}

void CellImageCache::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const auto *model = qobject_cast<const GridModel *>(index.model());
    // Only plain cells of a grid model on an opaque, plain surface are kept: beneath them lies
    // the view's base colour alone.
    const QWidget *surface = view ? view->viewport() : nullptr;
    const QBrush base = surface ? surface->palette().brush(surface->backgroundRole()) : QBrush();
    if (!model || !surface || !surface->autoFillBackground() || base.style() != Qt::SolidPattern || option.rect.isEmpty()
        || (option.state & QStyle::State_HasFocus)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    const qint64 palette = option.palette.cacheKey() ^ (qint64(base.color().rgba()) << 20);
    if (ratio != m_ratio || palette != m_palette || option.font != m_font) {
        m_images.clear();
        m_ratio = ratio;
        m_palette = palette;
        m_font = option.font;
    }
    const int flags = int(option.state & (QStyle::State_Selected | QStyle::State_Enabled | QStyle::State_Active))
                      | (index.row() == model->currentRow() ? kCurrentRow : 0);
    Key key{index.data(Qt::DisplayRole).toString(), option.rect.width(), option.rect.height(), flags};
    if (const QPixmap *image = m_images.object(key)) {
        ++m_copied;
        painter->drawPixmap(option.rect.topLeft(), *image);
        return;
    }
    auto image = std::make_unique<QPixmap>((QSizeF(option.rect.size()) * ratio).toSize());
    image->setDevicePixelRatio(ratio);
    image->fill(base.color());
    {
        QPainter p(image.get());
        p.setRenderHints(painter->renderHints());
        QStyleOptionViewItem at = option;
        at.rect = QRect(QPoint(0, 0), option.rect.size());
        QStyledItemDelegate::paint(&p, at, index);
    }
    ++m_drawn;
    painter->drawPixmap(option.rect.topLeft(), *image);
    const int bytes = image->width() * image->height() * 4;
    m_images.insert(std::move(key), image.release(), bytes);
}

} // namespace korvan
