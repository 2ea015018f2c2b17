#pragma once

#include "LookKey.h"

#include <QCache>
#include <QHash>
#include <QProxyStyle>
#include <QStyleOption>

#include <initializer_list>

namespace korvan {

// A style for the main window's controls that keeps the pictures of their costly parts which
// change seldom: a line edit's panel, a push button, a label's text, a grid's frame. Each is drawn once by the
// application's style onto the plain colour beneath the control, kept by everything its look
// depends on (its option: size, state, palette, text, features; the painter's font, pen and
// hints; the colour beneath), and copied on later paints. The copies are the very pixels the
// style draws. A grid's frame is seen only as the ring around its opaque viewport; the painter
// clips to that ring, and both drawing the frame and copying a picture clipped so are slow, so
// the ring's pieces are kept and filled where each is one plain colour.
//
// An item view's row panel that draws nothing in a look (the common case: no selection, no
// alternating colours) is found so once, by drawing it into a blank picture, and skipped after.
//
// A part is kept only where its picture can stand for the drawing: it is the first thing the
// control paints, the painter only translates, and beneath the control lies one plain colour (its
// own filled background, or the filled background of its parent with no lower sibling
// overlapping it). Everything else goes to the application's style as it is.
class PictureCacheStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The one instance, living as long as the application; null where the application's style
    // cannot be made a second time (a style sheet, say).
    static PictureCacheStyle *instance();
    // Gives WIDGETS the style above, where there is one.
    static void use(std::initializer_list<QWidget *> widgets);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;

    // Off, every part is drawn by the application's style (for comparing the pictures); the kept
    // pictures stay for when it is on again.
    void setKeeping(bool on);
    // Parts copied from a kept picture so far.
    int copied() const { return m_copied; }

private:
    explicit PictureCacheStyle(QStyle *base);

    struct Key {
        QString text;
        QByteArray look;
        bool operator==(const Key &other) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.text, key.look); }
    };
    // Draws the part in RECT from its kept picture, made by DRAW where there is none.
    template <typename Draw>
    bool drawKept(QPainter *painter, const QWidget *widget, const QRect &rect, Key key, Draw &&draw) const;

    // A scroll area's frame, kept as the pieces of the ring around its opaque viewport (all that is
    // seen of it), each a plain colour where it is one.
    struct Ring {
        QList<QRect> pieces;
        QList<QRgb> colours; // 0 where the piece is no plain colour
        QList<QImage> images;
    };
    bool drawKeptRing(const QStyleOptionFrame &frame, QPainter *painter, const QWidget *widget) const;

    mutable QCache<Key, QPixmap> m_pictures;
    mutable QCache<Key, Ring> m_rings;
    mutable QHash<LookKey<5>, bool> m_blankRows; // by look: whether an item view's row panel draws nothing
    mutable int m_depth = 0; // nested draws of the style land in the picture being made
    mutable int m_copied = 0;
    bool m_keeping = true;
};

} // namespace korvan
