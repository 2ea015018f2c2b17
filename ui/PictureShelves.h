#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace korvan {

// Pictures kept by key, those of one size and format side by side in a few large images (a
// shelf), so that keeping one costs a copy of its rows and no allocation, and dropping one costs
// nothing. A full shelf gives the place of a picture not drawn for the longest while (a clock
// sweep over its places); beyond a set number of shelves, the one used least recently goes.
// A picture is worth keeping once it has been asked for twice: secondSight() tells, so that
// pictures seen once (the rows of a call looked up and left) neither cost a copy nor push out
// those drawn again and again.
template <typename Key>
class PictureShelves {
public:
    // Each shelf holds at most SHELFBYTES of pixels; at most SHELVES shelves are kept.
    PictureShelves(qsizetype shelfBytes, int shelves) : m_shelfBytes(shelfBytes), m_maxShelves(shelves) {}

    // Draws the picture kept under KEY with its top left corner at AT; false where none is kept.
    bool draw(const Key &key, QPainter *painter, QPointF at);
    // Keeps the pixels of AREA of IMAGE, drawn at pixel ratio RATIO, under KEY.
    void keep(const Key &key, const QImage &image, const QRect &area, qreal ratio);
    // Whether KEY was asked for lately, before; notes that it was asked for now.
    bool secondSight(const Key &key);
    void clear();
    int count() const { return int(m_places.size()); }

private:
    static constexpr int kSlotsPerImage = 32;
    static constexpr std::size_t kSightings = 4096; // a key's hash by the hash's low bits
    struct Shelf {
        QSize size; // of a picture, in pixels
        QImage::Format format;
        qreal ratio;
        int capacity;
        std::vector<QImage> images; // kSlotsPerImage pictures each, one under the other
        std::vector<Key> keys;      // by place
        std::vector<bool> used;     // drawn since the clock hand last passed
        int hand = 0;
        quint64 lastUse = 0;
    };
    struct Place {
        Shelf *shelf;
        int slot;
    };
    Shelf *shelfFor(QSize size, QImage::Format format, qreal ratio);

    qsizetype m_shelfBytes;
    int m_maxShelves;
    std::vector<std::unique_ptr<Shelf>> m_shelves;
    QHash<Key, Place> m_places;
    std::vector<std::size_t> m_sightings;
    quint64 m_clock = 0;
};

template <typename Key>
bool PictureShelves<Key>::draw(const Key &key, QPainter *painter, QPointF at)
{
    const auto found = m_places.constFind(key);
    if (found == m_places.cend())
        return false;
    Shelf &shelf = *found->shelf;
    shelf.used[std::size_t(found->slot)] = true;
    shelf.lastUse = ++m_clock;
    const QImage &image = shelf.images[std::size_t(found->slot / kSlotsPerImage)];
    const QRectF source(QPointF(0, (found->slot % kSlotsPerImage) * shelf.size.height()), QSizeF(shelf.size));
    painter->drawImage(QRectF(at, QSizeF(shelf.size) / shelf.ratio), image, source);
    return true;
}

template <typename Key>
void PictureShelves<Key>::keep(const Key &key, const QImage &image, const QRect &area, qreal ratio)
{
    if (area.isEmpty() || !image.rect().contains(area) || m_places.contains(key))
        return;
    Shelf *shelf = shelfFor(area.size(), image.format(), ratio);
    if (!shelf)
        return;
    // The clock hand passes over pictures drawn since, and takes the first place that was not.
    int slot = shelf->hand;
    const int places = int(shelf->keys.size());
    if (places < shelf->capacity) {
        slot = places;
        if (slot % kSlotsPerImage == 0) {
            QImage room(shelf->size.width(), shelf->size.height() * kSlotsPerImage, shelf->format);
            if (room.isNull())
                return;
            shelf->images.push_back(std::move(room));
        }
        shelf->keys.push_back(key);
        shelf->used.push_back(false);
    } else {
        while (shelf->used[std::size_t(slot)]) {
            shelf->used[std::size_t(slot)] = false;
            slot = (slot + 1) % places;
        }
        shelf->hand = (slot + 1) % places;
        m_places.remove(shelf->keys[std::size_t(slot)]);
        shelf->keys[std::size_t(slot)] = key;
    }
    QImage &target = shelf->images[std::size_t(slot / kSlotsPerImage)];
    const int top = (slot % kSlotsPerImage) * shelf->size.height();
    const qsizetype bytes = qsizetype(area.width()) * image.depth() / 8;
    const qsizetype from = qsizetype(area.x()) * image.depth() / 8;
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(target.scanLine(top + y), image.constScanLine(area.y() + y) + from, std::size_t(bytes));
    m_places.insert(key, Place{shelf, slot});
    shelf->lastUse = ++m_clock;
}

template <typename Key>
typename PictureShelves<Key>::Shelf *PictureShelves<Key>::shelfFor(QSize size, QImage::Format format, qreal ratio)
{
    for (const auto &shelf : m_shelves) {
        if (shelf->size == size && shelf->format == format && shelf->ratio == ratio)
            return shelf.get();
    }
    const qsizetype pictureBytes = qsizetype(size.width()) * size.height() * QImage::toPixelFormat(format).bitsPerPixel() / 8;
    if (pictureBytes <= 0 || QImage::toPixelFormat(format).bitsPerPixel() % 8)
        return nullptr;
    if (int(m_shelves.size()) >= m_maxShelves) {
        auto oldest = std::min_element(m_shelves.begin(), m_shelves.end(),
                                       [](const auto &a, const auto &b) { return a->lastUse < b->lastUse; });
        for (const Key &key : (*oldest)->keys)
            m_places.remove(key);
        m_shelves.erase(oldest);
    }
    auto shelf = std::make_unique<Shelf>();
    shelf->size = size;
    shelf->format = format;
    shelf->ratio = ratio;
    shelf->capacity = int(std::max<qsizetype>(kSlotsPerImage, m_shelfBytes / pictureBytes));
    m_shelves.push_back(std::move(shelf));
    return m_shelves.back().get();
}

template <typename Key>
bool PictureShelves<Key>::secondSight(const Key &key)
{
    if (m_sightings.empty())
        m_sightings.assign(kSightings, 0);
    // Zero marks an empty place: a hash of zero is taken as one.
    const std::size_t hash = qHash(key, std::size_t(0)) | 1;
    std::size_t &place = m_sightings[hash % kSightings];
    const bool seen = place == hash;
    place = hash;
    return seen;
}

template <typename Key>
void PictureShelves<Key>::clear()
{
    m_sightings.clear();
    m_places.clear();
    m_shelves.clear();
}

} // namespace korvan
