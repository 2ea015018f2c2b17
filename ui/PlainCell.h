#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QStyleOptionViewItem>
#include <QTextLayout>

#include <memory>

class QPainter;
class QStyle;

namespace korvan {

class GlyphShaper;

// The picture of a text-only item-view cell as the style's item-view item draws it (its
// background brush, then its text in the text colour of its state, elided to the cell), with its
// text laid out once and drawn again at any place. The style builds three layouts of the text at
// every paint of a cell; a short plain text is not laid out at all but placed by GlyphShaper.
//
// The text is placed in the whole cell less the style's focus-frame margins, as styles that lay
// out an item by the common rules place the text of a cell without icon or check box; a caller
// for another style compares the pictures first (CellImageCache does).
class PlainCell {
public:
    // The cell of OPTION (filled in from the cell's data, initStyleOption), or null for a cell it
    // does not draw: one with an icon, a check box, wrapped or multi-line text, a selection, the
    // focus, an open editor, or a patterned background.
    // With PLACEGLYPHS, a short plain text is placed by GlyphShaper rather than laid out.
    static std::unique_ptr<PlainCell> make(const QStyleOptionViewItem &option, const QStyle *style, bool placeGlyphs = true);

    // TEXT as a cell of OPTION shows it, cut at its right edge where it does not fit, so far as
    // GlyphShaper can tell (else TEXT itself): cells whose texts are shown alike look alike.
    static QString shownText(const QStyleOptionViewItem &option, const QString &text, const QStyle *style);

    // How the text is drawn: none, laid out, or placed glyph by glyph.
    enum class Kind { NoText, LaidOut, PlacedGlyphs };
    Kind kind() const { return !m_hasText ? Kind::NoText : m_placedGlyphs ? Kind::PlacedGlyphs : Kind::LaidOut; }

    // Draws the cell with its top left corner at AT; with CLIP, nothing outside the cell.
    void draw(QPainter *painter, QPoint at, bool clip) const;

    QSize size() const { return m_size; }

private:
    PlainCell() = default;
    static bool cutText(const QStyleOptionViewItem &option, const QString &text, int room, GlyphShaper **shaper, QString *shown);
    // The style's margin on either side of a cell's text, and the width left between them.
    static int textMargin(const QStyleOptionViewItem &option, const QStyle *style);
    static int textRoom(const QStyleOptionViewItem &option, const QStyle *style);

    QSize m_size;
    QColor m_fill; // invalid: no background of its own
    QColor m_pen;
    std::unique_ptr<QTextLayout> m_layout; // only where the text is laid out
    QGlyphRun m_glyphs; // instead of the layout, where GlyphShaper could place the text
    QPointF m_textAt;   // from the cell's top left
    bool m_hasText = false;
    bool m_placedGlyphs = false;
    bool m_inside = false; // the glyphs stay inside the cell: no clipping needed
};

} // namespace korvan
