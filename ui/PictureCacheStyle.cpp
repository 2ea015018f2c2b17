/*
 * drawPrimitive, drawControl and drawItemText recognise the line edit panel, the push button, the
 * label text and the shaped frame of a scroll area. For each, they pack every input that shapes
 * the pixels into a byte key and hand it to drawKept or drawKeptRing. Those functions either copy
 * a kept pixmap or ring from a QCache, or render the part once through QProxyStyle into an
 * offscreen picture. m_depth stops style calls made while such a picture is rendered from being
 * kept themselves. Each key starts with a tag (1 to 4), so different kinds of part never share a
 * key.
 */
#include "PictureCacheStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>
#include <optional>

namespace korvan {

namespace {

// Cost limit of the picture cache (the ring cache gets a quarter); a pixmap is costed at width
// times height times 4.
constexpr int kCacheBytes = 4 * 1024 * 1024;

// What a look is made of, packed for a key.
class Look {
public:
    // Each value is widened to 64 bits and its raw bytes appended, so every field takes 8 bytes; a
    // double is truncated, so callers scale fractional values first.
    template <typename T>
    Look &operator<<(T value)
    {
        const qint64 v = qint64(value);
        m_bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    // Each distinct font gets its index in a list that only grows; equal fonts, by QFont's
    // comparison, share an index.
    Look &operator<<(const QFont &font)
    {
        // Fonts are few: each gets its place in a list, compared in full.
        static QList<QFont> seen;
        qsizetype at = seen.indexOf(font);
        if (at < 0) {
            at = seen.size();
            seen.append(font);
        }
        return *this << at;
    }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

// Only the rect's size enters the key, not its position, because the picture is drawn relative to
// the rect's top left.
void appendOption(Look &look, const QStyleOption &option)
{
    look << option.type << option.version << option.rect.width() << option.rect.height() << option.state
         << option.direction << option.palette.cacheKey();
}

// Only a solid, fully opaque brush qualifies, since the picture's fill must match what the widget
// would show.
std::optional<QRgb> plainColour(const QWidget *widget)
{
    const QBrush brush = widget->palette().brush(widget->backgroundRole());
    if (brush.style() != Qt::SolidPattern || !brush.color().isValid() || brush.color().alpha() != 255)
        return std::nullopt;
    return brush.color().rgba();
}

// The one colour beneath WIDGET when its paint begins, if there is one: its own filled
// background, or its parent's (a parent that paints nothing else) where no lower sibling overlaps
// the part of WIDGET that its opaque children leave uncovered.
std::optional<QRgb> colourBeneath(const QWidget *widget)
{
    if (widget->isWindow())
        return std::nullopt;
    // A widget that fills its own background paints that colour before anything else.
    if (widget->autoFillBackground())
        return plainColour(widget);
    // With these attributes the background is left undrawn or shows through, so what lies beneath
    // is unknown.
    if (widget->testAttribute(Qt::WA_OpaquePaintEvent) || widget->testAttribute(Qt::WA_NoSystemBackground)
        || widget->testAttribute(Qt::WA_TranslucentBackground))
        return std::nullopt;
    const QWidget *parent = widget->parentWidget();
    if (!parent || !parent->autoFillBackground())
        return std::nullopt;
    // own is in the parent's coordinates, and children are cut out after translating by the
    // widget's pos. A lower sibling under only those opaque parts could never show through.
    QRegion own(widget->geometry());
    for (const QObject *object : widget->children()) {
        const auto *child = qobject_cast<const QWidget *>(object);
        if (child && child->isVisible() && !child->isWindow() && child->autoFillBackground() && plainColour(child))
            own -= child->geometry().translated(widget->pos());
    }
    // children() is in stacking order, lowest first.
    for (const QObject *object : parent->children()) {
        if (object == widget)
            break; // the siblings after it lie above it
        const auto *sibling = qobject_cast<const QWidget *>(object);
        if (sibling && sibling->isVisible() && !sibling->isWindow() && own.intersects(sibling->geometry()))
            return std::nullopt;
    }
    return plainColour(parent);
}

// The painter draws onto a widget at whole pixels, as a picture would be copied.
bool copiesAsDrawn(const QPainter *painter)
{
    const QTransform &t = painter->deviceTransform();
    // A scale, a rotation or a fractional offset would resample the pixmap. Example: a translation
    // of (10, 20.5) fails, because 20.5 differs from its floor.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    if (painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // Text follows the device's DPI, so a copy is faithful only where the widget's logical DPI
    // equals a pixmap's; that DPI is read once.
    static const int pictureDpi = QPixmap(1, 1).logicalDpiY();
    const QPaintDevice *device = painter->device();
    return device && device->logicalDpiX() == pictureDpi && device->logicalDpiY() == pictureDpi;
}

const QWidget *paintedWidget(const QPainter *painter)
{
    QPaintDevice *device = painter->device();
    // Painting into a pixmap gives null, so the nested drawItemText inside a picture being made is
    // not kept again.
    return device && device->devType() == QInternal::Widget ? static_cast<const QWidget *>(device) : nullptr;
}

} // namespace

PictureCacheStyle *PictureCacheStyle::instance()
{
    // Made once, on the first call with an application. A second instance of the application's
    // style is created by name, because the proxy takes ownership of its base. With a style sheet,
    // or when the factory returns another class, nothing is made and tried prevents further
    // attempts.
    static QPointer<PictureCacheStyle> style;
    static bool tried = false;
    if (!tried && qApp) {
        tried = true;
        QStyle *app = QApplication::style();
        QStyle *base = app && qApp->styleSheet().isEmpty() ? QStyleFactory::create(app->name()) : nullptr;
        if (base && base->metaObject() == app->metaObject()) {
            style = new PictureCacheStyle(base);
            style->setParent(qApp);
        } else {
            delete base;
        }
    }
    return style.data();
}

void PictureCacheStyle::use(std::initializer_list<QWidget *> widgets)
{
    // With no instance, the widgets keep the application's style.
    if (PictureCacheStyle *style = instance()) {
        for (QWidget *widget : widgets)
            widget->setStyle(style);
    }
}

PictureCacheStyle::PictureCacheStyle(QStyle *base) : QProxyStyle(base), m_pictures(kCacheBytes), m_rings(kCacheBytes / 4) {}

void PictureCacheStyle::setKeeping(bool on)
{
    m_keeping = on;
}

template <typename Draw>
bool PictureCacheStyle::drawKept(QPainter *painter, const QWidget *widget, const QRect &rect, Key key, Draw &&draw) const
{
    const auto copy = [&](const QPixmap &picture) { painter->drawPixmap(rect.topLeft(), picture); };
    // Returning false sends the caller to ordinary drawing. While m_depth is above zero, nested
    // calls draw straight into the picture being made.
    if (!m_keeping || m_depth > 0 || !widget || rect.isEmpty() || !copiesAsDrawn(painter))
        return false;
    const std::optional<QRgb> beneath = colourBeneath(widget);
    if (!beneath)
        return false;
    const QPen pen = painter->pen();
    const QBrush brush = painter->brush();
    Look look;
    // These cover the painter state the picture's painter inherits. Pen width is multiplied by 64
    // because Look truncates: 1.5 becomes 96.
    look << *beneath << int(painter->renderHints()) << painter->font() << pen.color().rgba() << pen.widthF() * 64
         << pen.style() << brush.style() << brush.color().rgba() << painter->layoutDirection();
    key.look += look.take();
    if (const QPixmap *picture = m_pictures.object(key)) {
        ++m_copied;
        copy(*picture);
        return true;
    }
    // Filling with the colour beneath makes smoothed edges blend as they would on the widget.
    // Translating by minus the rect's top left lets the callback draw at its usual coordinates.
    auto picture = std::make_unique<QPixmap>(rect.size());
    picture->fill(QColor::fromRgba(*beneath));
    {
        QPainter p(picture.get());
        p.setRenderHints(painter->renderHints());
        p.setFont(painter->font());
        p.setPen(pen);
        p.setBrush(brush);
        p.setLayoutDirection(painter->layoutDirection());
        p.translate(-rect.topLeft());
        ++m_depth;
        draw(&p);
        --m_depth;
    }
    copy(*picture);
    // Example: a 100x30 button costs 12000. The copy is drawn before insert, because QCache
    // deletes at once an object costlier than its limit.
    const int bytes = picture->width() * picture->height() * 4;
    m_pictures.insert(std::move(key), picture.release(), bytes);
    return true;
}

void PictureCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                      const QWidget *widget) const
{
    // An item view asks for a row panel under every cell.
    if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option); element == PE_PanelItemViewRow && item && m_keeping) {
        // Whether the panel draws anything is found by painting it into an 8x8 transparent image
        // and comparing with an untouched one; any changed pixel means it draws something.
        const LookKey<5> key{{qint64(quintptr(widget)), qint64(item->state), qint64(item->features), item->palette.cacheKey(),
                              qint64(item->palette.currentColorGroup())}};
        auto blank = m_blankRows.constFind(key);
        if (blank == m_blankRows.cend()) {
            QImage probe(8, 8, QImage::Format_ARGB32_Premultiplied);
            probe.fill(Qt::transparent);
            QStyleOptionViewItem at = *item;
            at.rect = probe.rect();
            {
                QPainter p(&probe);
                QProxyStyle::drawPrimitive(element, &at, &p, widget);
            }
            QImage untouched(probe.size(), probe.format());
            untouched.fill(Qt::transparent);
            blank = m_blankRows.insert(key, probe == untouched);
        }
        if (*blank)
            return;
    }

    // A line edit paints its panel first.
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    if (element == PE_PanelLineEdit && frame && qobject_cast<const QLineEdit *>(widget)) {
        Look look;
        look << 1 << element;
        appendOption(look, *frame);
        look << frame->lineWidth << frame->midLineWidth << frame->features << frame->frameShape;
        // The text part of the key stays empty; everything that shapes the panel is in the look
        // bytes.
        if (drawKept(painter, widget, frame->rect, {{}, look.take()},
                     [&](QPainter *p) { QProxyStyle::drawPrimitive(element, option, p, widget); }))
            return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

bool PictureCacheStyle::drawKeptRing(const QStyleOptionFrame &frame, QPainter *painter, const QWidget *widget) const
{
    // A scroll area without scroll bars paints its frame first; its viewport, opaque, covers the
    // rest.
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget);
    // The frame must cover the whole area and there must be no scroll bars, so the only parts of
    // it that show lie around the viewport.
    if (!m_keeping || m_depth > 0 || !area || frame.frameShape == QFrame::NoFrame || frame.rect != area->rect()
        || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
        || !copiesAsDrawn(painter))
        return false;
    const QWidget *inside = area->viewport();
    // The viewport must be shown, fill itself with a plain colour and sit exactly on the contents
    // rect, so that it hides the frame's interior.
    if (!inside->isVisible() || !inside->autoFillBackground() || !plainColour(inside) || inside->geometry() != area->contentsRect())
        return false;
    const std::optional<QRgb> beneath = colourBeneath(widget);
    if (!beneath)
        return false;
    // Example: a 200x100 frame with a 196x96 viewport at (2, 2) splits into four rectangles: top
    // 200x2, left 2x96, right 2x96 and bottom 200x2.
    const QRegion seen = QRegion(frame.rect) - inside->geometry();
    Look look;
    look << 4;
    appendOption(look, frame);
    look << frame.lineWidth << frame.midLineWidth << frame.features << frame.frameShape << *beneath << int(painter->renderHints())
         << painter->pen().color().rgba() << painter->brush().style() << inside->x() << inside->y() << inside->width()
         << inside->height();
    Key key{{}, look.take()};
    const Ring *kept = m_rings.object(key);
    if (!kept) {
        QImage whole(frame.rect.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(QColor::fromRgba(*beneath));
        {
            QPainter p(&whole);
            p.setRenderHints(painter->renderHints());
            p.setPen(painter->pen());
            p.setBrush(painter->brush());
            ++m_depth;
            QProxyStyle::drawControl(CE_ShapedFrame, &frame, &p, widget);
            --m_depth;
        }
        auto ring = std::make_unique<Ring>();
        qint64 bytes = 1;
        // A piece whose pixels all equal its first pixel, fully opaque, is kept as that colour at
        // cost 16; otherwise its image is kept. Since 0 means no plain colour, a transparent piece
        // keeps its image.
        for (const QRect &piece : seen) {
            const QImage image = whole.copy(piece);
            QRgb colour = image.pixel(0, 0);
            for (int y = 0; y < image.height() && colour; ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (image.pixel(x, y) != colour) {
                        colour = 0;
                        break;
                    }
                }
            }
            if (qAlpha(colour) != 255)
                colour = 0;
            ring->pieces.append(piece);
            ring->colours.append(colour);
            ring->images.append(colour ? QImage() : image);
            bytes += colour ? 16 : image.sizeInBytes();
        }
        kept = ring.get();
        // Insert fails and deletes the ring when its cost exceeds the limit; kept would then
        // dangle, so the frame is drawn normally.
        if (!m_rings.insert(key, ring.release(), bytes))
            return false;
    } else {
        ++m_copied;
    }
    // Filling plain pieces avoids the slow drawing of images through the clip.
    for (qsizetype i = 0; i < kept->pieces.size(); ++i) {
        if (kept->colours[i])
            painter->fillRect(kept->pieces[i], QColor::fromRgba(kept->colours[i]));
        else
            painter->drawImage(kept->pieces[i].topLeft(), kept->images[i]);
    }
    return true;
}

void PictureCacheStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                    const QWidget *widget) const
{
    if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        element == CE_ShapedFrame && frame && drawKeptRing(*frame, painter, widget))
        return;
    // A push button paints itself in one go.
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (element == CE_PushButton && button && qobject_cast<const QPushButton *>(widget)) {
        Look look;
        look << 2 << element;
        appendOption(look, *button);
        look << button->features << button->icon.cacheKey() << button->iconSize.width() << button->iconSize.height();
        // The button text goes in the key's text, so it is compared in full; the icon enters
        // through its cache key.
        if (drawKept(painter, widget, option->rect, {button->text, look.take()},
                     [&](QPainter *p) { QProxyStyle::drawControl(element, option, p, widget); }))
            return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void PictureCacheStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                                     bool enabled, const QString &text, QPalette::ColorRole textRole) const
{
    // A label without a frame paints its text first.
    const auto *label = qobject_cast<const QLabel *>(paintedWidget(painter));
    if (label && label->frameShape() == QFrame::NoFrame && !text.isEmpty()) {
        Look look;
        // Text has no style option here, so rect size, flags, palette, enabled and role stand in
        // for it.
        look << 3 << rect.width() << rect.height() << flags << palette.cacheKey() << enabled << textRole;
        if (drawKept(painter, label, rect, {text, look.take()}, [&](QPainter *p) {
                QProxyStyle::drawItemText(p, rect, flags, palette, enabled, text, textRole);
            }))
            return;
    }
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

} // namespace korvan
