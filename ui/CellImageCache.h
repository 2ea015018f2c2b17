#pragma once

#include "LookKey.h"
#include "PictureShelves.h"
#include "PlainCell.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <memory>

namespace korvan {

// The cell painter of the data-bound grids. A cell drawn a second time has its picture kept by
// its text as shown (cut at the cell's edge), size and mark (the current record's row is marked),
// on the shelf of pictures of its size (PictureShelves); every later paint of a cell that looks
// the same copies that picture. A new cell is drawn straight onto the window's image and
// its pixels read back from there (into an image of its own only where the grid paints
// elsewhere): a text-only cell by PlainCell at a fraction of the standard item delegate's cost,
// others by the standard delegate. The first cell of each look (style, font, colours, state,
// height, pixel ratio, and whether its glyphs were placed or laid out) is drawn both ways and
// compared; where the pictures differ, the look stays with the standard delegate. So the pictures
// are those of the standard delegate. A change of the grid's font, palette, pixel ratio, style,
// direction, elide mode or wrapping drops what was kept.
class CellImageCache : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CellImageCache(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Cells drawn afresh, of those the ones drawn as plain cells, and cells copied from a kept
    // image, so far.
    int drawn() const { return m_drawn; }
    int drawnQuickly() const { return m_quick; }
    int copied() const { return m_copied; }
    // Off, cells are drawn by the standard delegate alone (for comparing the pictures).
    void setQuickDrawing(bool on);

    struct Key {
        QString text;
        int width, height, flags;
        bool operator==(const Key &other) const = default;
    };

private:
    // The cell laid out as a plain cell, if its look draws as the standard delegate does.
    std::unique_ptr<PlainCell> plainCell(const QStyleOptionViewItem &option, const QModelIndex &index, const QColor &base,
                                         QPainter *painter) const;
    bool drawsAsStandard(const PlainCell &plain, const QStyleOptionViewItem &option, const QStyleOptionViewItem &cell,
                         const QModelIndex &index, const QColor &base, QPainter::RenderHints hints) const;
    static bool paintsOntoImage(QPainter *painter, const QRect &rect, QRect *at);
    // A new image of the cell's size, filled with BASE.
    static std::unique_ptr<QPixmap> newImage(QSize size, qreal ratio, const QColor &base);

    mutable PictureShelves<Key> m_pictures;
    mutable QHash<LookKey<15>, bool> m_plainLooks; // by look: whether plain cells draw as the standard delegate
    mutable QFont m_font;
    mutable qint64 m_palette = 0;
    mutable LookKey<4> m_shownAs{};
    mutable qreal m_ratio = 0;
    mutable int m_drawn = 0;
    mutable int m_quick = 0;
    mutable int m_copied = 0;
    bool m_quickDrawing = true;
};

size_t qHash(const CellImageCache::Key &key, size_t seed = 0);

} // namespace korvan
