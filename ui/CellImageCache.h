#pragma once

#include <QCache>
#include <QFont>
#include <QStyledItemDelegate>

namespace korvan {

// The cell painter of the data-bound grids. A cell is drawn once by the standard item delegate,
// with its text shaped, elided to the column's width and rasterised, into an image kept by its
// text, size and mark (the current record's row is marked); every later paint of a cell that
// looks the same copies that image. The pictures are those of the standard delegate. A change of
// the grid's font, palette or pixel ratio drops the images.
class CellImageCache : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CellImageCache(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Cells drawn afresh and cells copied from a kept image so far.
    int drawn() const { return m_drawn; }
    int copied() const { return m_copied; }

    struct Key {
        QString text;
        int width, height, flags;
        bool operator==(const Key &other) const = default;
    };

private:
    mutable QCache<Key, QPixmap> m_images;
    mutable QFont m_font;
    mutable qint64 m_palette = 0;
    mutable qreal m_ratio = 0;
    mutable int m_drawn = 0;
    mutable int m_copied = 0;
};

size_t qHash(const CellImageCache::Key &key, size_t seed = 0);

} // namespace korvan
