#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>

#include <array>
#include <vector>

namespace korvan {

// Places the glyphs of a short text on one line exactly as QTextLayout does, from what it learnt
// laying out each character, and each pair of neighbouring characters, once with QTextLayout: a
// character's glyph, its offset and advance, and the distance a pair's kerning sets. That is all
// shaping does for printable ASCII in a plain font, and it costs a fraction of a layout.
//
// It answers only where shaping is that simple: printable ASCII (a blank only between other
// characters) and the ellipsis, one glyph from the font itself per character, left to right, no
// decoration or extra spacing. The first texts, one in 64 after them and one in 256 after the
// first thousands, are laid out both ways; at the first difference the shaper gives up for good
// (for blanks and ellipses alone where the text held one).
//
// It also cuts a text too wide for a width as QFontMetrics::elidedText does at the right end,
// from the learnt distances and the ellipsis's advance; checked the same way against
// elidedText, and given up on its own at a difference.
class GlyphShaper {
public:
    explicit GlyphShaper(const QFont &font);

    // The shaper for FONT, one per font.
    static GlyphShaper &forFont(const QFont &font);

    // The glyphs of TEXT laid out from the top left of a line, the text's natural width, and
    // (with INK) the bounds of the glyphs' outlines; false where it cannot say (then lay the text
    // out with QTextLayout).
    bool shape(const QString &text, QGlyphRun *glyphs, qreal *width, QRectF *ink = nullptr);
    // The natural width shape() gives TEXT, without placing its glyphs.
    bool measure(const QString &text, qreal *width);
    // TEXT, which shape() placed wider than WIDTH, cut at the right end with an ellipsis as
    // QFontMetrics::elidedText(text, Qt::ElideRight, width) cuts it; false where it cannot say.
    bool elide(const QString &text, int width, QString *elided);
    // The height of a line, as QTextLayout's bounding rectangle gives it.
    int lineHeight() const { return m_lineHeight; }
    bool usable() const { return m_usable; }
    // Whether blanks and ellipses are placed, and texts cut, still.
    bool placesExtras() const { return m_usable && m_extras; }

private:
    struct Glyph {
        quint32 index = 0;
        QPointF at;      // where QTextLayout puts it when alone
        qreal advance = 0; // the width of a line holding it alone
        qreal bareAdvance = -1; // the font's advance, learnt when asked
        QRectF ink;      // the outline's bounds, from the glyph's origin
        bool known = false;
    };
    // Where a character's glyph and pairs are kept: ASCII by its code, the ellipsis last; -1 for
    // any other character, which is never placed.
    static constexpr int kSlots = 129;
    static int slotOf(QChar c) { return c.unicode() < 128 ? int(c.unicode()) : c.unicode() == 0x2026 ? 128 : -1; }
    bool placeable(const QString &text) const;
    template <typename Place>
    bool walk(const QString &text, qreal *width, Place &&place);
    bool glyphOf(QChar c, Glyph *glyph);
    bool distance(QChar a, QChar b, qreal *x);
    // A character beyond printable ASCII: learnt, or refused for good, without giving up the rest.
    bool extraGlyphOf(QChar c, Glyph *glyph);
    // Gives up: on everything, or where CULPRIT holds a blank or an ellipsis, on those alone.
    void giveUp(const QString &culprit);
    bool ellipsis(QString *text, qreal *advance);
    bool bareAdvance(QChar c, qreal *advance);
    bool laidOut(const QString &text, QList<QGlyphRun> *runs, qreal *width, int *height) const;
    bool sameAsLayout(const QString &text, const QGlyphRun &glyphs, qreal width);

    QFont m_font;
    QRawFont m_raw;
    bool m_usable = true;
    bool m_extras = true; // blanks, ellipses and cutting
    QString m_ellipsis;   // the ellipsis elidedText appends, and its advance
    qreal m_ellipsisAdvance = -1;
    int m_lineHeight = -1;
    qreal m_baseline = 0;
    std::array<Glyph, kSlots> m_glyphs{};
    std::vector<qreal> m_distances; // by the pair's two slots; NaN where not learnt yet
    qint64 m_shaped = 0;
    qint64 m_elided = 0;
};

} // namespace korvan
