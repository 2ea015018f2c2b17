/*
 * forFont() keeps one shaper per font for the program's lifetime, and each shaper fills two
 * slot-indexed caches from single QTextLayout runs: glyphOf() for one character and distance() for
 * a neighbouring pair. walk() chains these into positions for shape() and measure(), and elide()
 * sums them against the ellipsis's advance. The first printable character learnt fixes the raw
 * font, line height and baseline that every later glyph must match. shape() and elide() compare a
 * sample of their results with QTextLayout and elidedText, and giveUp() turns off either the
 * blanks and ellipses only, or the whole shaper.
 */
#include "GlyphShaper.h"

#include <QFontMetrics>
#include <QVarLengthArray>
#include <QTextLayout>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace korvan {

namespace {

// With these values checked() passes counts 1 to 32, then each multiple of 64 up to 4096 (64, 128,
// …, 4096), then each multiple of 256 (4352, 4608, …).
constexpr int kCheckedFirst = 32;
constexpr int kCheckEvery = 64;
constexpr int kCheckedOften = 4096; // then one in 256: a check costs as much as some eighty placings
constexpr int kCheckSeldom = 256;

bool plainFont(const QFont &font)
{
    // A font failing any of these tests leaves m_usable false from construction, so placeable()
    // refuses every text and callers always lay out.
    return !font.underline() && !font.overline() && !font.strikeOut() && font.letterSpacing() == 0
           && font.wordSpacing() == 0 && font.capitalization() == QFont::MixedCase
           && (font.stretch() == QFont::AnyStretch || font.stretch() == QFont::Unstretched);
}

constexpr char16_t kEllipsis = 0x2026;

bool simpleCharacter(QChar c)
{
    return c.unicode() >= 0x21 && c.unicode() <= 0x7e; // printable ASCII but the blank
}

// A blank between other characters, or an ellipsis.
bool extraCharacter(const QString &text, qsizetype i)
{
    // For "a b" the blank at 1 counts; a blank at index 0 or at size()-1 does not, so placeable()
    // refuses texts that start or end with one.
    return text[i] == u' ' ? i > 0 && i < text.size() - 1 : text[i] == QChar(kEllipsis);
}

bool holdsExtra(const QString &text)
{
    // Used only by giveUp() to decide whether a failure costs the extras alone or the whole
    // shaper.
    return text.contains(u' ') || text.contains(QChar(kEllipsis));
}

bool checked(qint64 count)
{
    return count <= kCheckedFirst || count % (count <= kCheckedOften ? kCheckEvery : kCheckSeldom) == 0;
}

} // namespace

GlyphShaper::GlyphShaper(const QFont &font) : m_font(font), m_usable(plainFont(font)) {}

GlyphShaper &GlyphShaper::forFont(const QFont &font)
{
    // A linear scan on QFont equality; returned references stay valid as the vector grows, since
    // each shaper sits in its own unique_ptr and only the pointers move.
    static std::vector<std::unique_ptr<GlyphShaper>> shapers;
    for (const auto &shaper : shapers) {
        if (shaper->m_font == font)
            return *shaper;
    }
    shapers.push_back(std::make_unique<GlyphShaper>(font));
    return *shapers.back();
}

bool GlyphShaper::laidOut(const QString &text, QList<QGlyphRun> *runs, qreal *width, int *height) const
{
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    // A width of 1e6 keeps any accepted text (at most 64 characters) on the single line created
    // here.
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    *runs = layout.glyphRuns();
    *width = line.naturalTextWidth();
    *height = int(layout.boundingRect().size().toSize().height());
    // Several runs are refused, so a caller may read runs.front() once this has returned true.
    return runs->size() == 1;
}

bool GlyphShaper::glyphOf(QChar c, Glyph *glyph)
{
    const int slot = slotOf(c);
    if (slot < 0)
        return false;
    // A cached glyph is handed back as a copy; later updates go through m_glyphs directly.
    if (m_glyphs[std::size_t(slot)].known) {
        *glyph = m_glyphs[std::size_t(slot)];
        return true;
    }
    // Everything outside printable ASCII, including the blank, goes through extraGlyphOf(), whose
    // failures spare the printable characters.
    if (!simpleCharacter(c))
        return extraGlyphOf(c, glyph);
    QList<QGlyphRun> runs;
    qreal width = 0;
    int height = 0;
    if (!laidOut(QString(c), &runs, &width, &height) || runs.front().glyphIndexes().size() != 1) {
        // A printable character that cannot be learnt disables the whole shaper, not just this
        // character.
        m_usable = false;
        return false;
    }
    const QGlyphRun &run = runs.front();
    // m_lineHeight below zero marks that nothing has been learnt yet; the first printable glyph
    // fixes the references that every later glyph is checked against.
    if (m_lineHeight < 0) {
        m_raw = run.rawFont();
        m_lineHeight = height;
        m_baseline = run.positions().front().y();
    }
    // Every character from the font itself, on one baseline, in lines of one height.
    if (run.rawFont() != m_raw || height != m_lineHeight || run.positions().front().y() != m_baseline || run.overline()
        || run.underline() || run.strikeOut()) {
        m_usable = false;
        return false;
    }
    glyph->index = run.glyphIndexes().front();
    glyph->at = run.positions().front();
    // The natural width of a line holding this character alone; walk() adds it only for the last
    // glyph.
    glyph->advance = width;
    glyph->ink = m_raw.boundingRect(glyph->index);
    glyph->known = true;
    m_glyphs[std::size_t(slot)] = *glyph;
    return true;
}

bool GlyphShaper::extraGlyphOf(QChar c, Glyph *glyph)
{
    // Learnt once the font's own glyphs are known, so that a fallback font's is told apart.
    Glyph known;
    QList<QGlyphRun> runs;
    qreal width = 0;
    int height = 0;
    // Learning '0' first makes sure m_raw and the baseline exist, so a blank or ellipsis asked for
    // before any printable character is still compared with the font's own references.
    if (!m_extras || !glyphOf(QLatin1Char('0'), &known))
        return false;
    if (!laidOut(QString(c), &runs, &width, &height) || runs.front().glyphIndexes().size() != 1
        || runs.front().rawFont() != m_raw || height != m_lineHeight || runs.front().positions().front().y() != m_baseline) {
        // A blank or ellipsis from another font, or on another baseline, switches off extras only;
        // printable ASCII keeps being placed.
        m_extras = false;
        return false;
    }
    glyph->index = runs.front().glyphIndexes().front();
    glyph->at = runs.front().positions().front();
    glyph->advance = width; // a blank's is never used: it stands between others
    glyph->ink = m_raw.boundingRect(glyph->index);
    glyph->known = true;
    // slotOf(c) is non-negative here, since glyphOf() already rejected characters without a slot.
    m_glyphs[std::size_t(slotOf(c))] = *glyph;
    return true;
}

// The pair's distance is the second glyph's x minus the first's when both are laid out together,
// so it holds kerning: with 'A' at 0.5 and 'V' at 7.2 it is 6.7.
bool GlyphShaper::distance(QChar a, QChar b, qreal *x)
{
    const int first = slotOf(a), second = slotOf(b);
    if (first < 0 || second < 0)
        return false;
    if (m_distances.empty())
        m_distances.assign(std::size_t(kSlots * kSlots), std::numeric_limits<qreal>::quiet_NaN());
    // Indexed first * kSlots + second, so ('A','V') is 65 × 129 + 86 = 8471; the reference lets
    // the result be stored in place.
    qreal &known = m_distances[std::size_t(first * kSlots + second)];
    if (!std::isnan(known)) {
        *x = known;
        return true;
    }
    QList<QGlyphRun> runs;
    qreal width = 0;
    int height = 0;
    if (!laidOut(QString(a) + b, &runs, &width, &height) || runs.front().glyphIndexes().size() != 2) {
        // A pair holding a blank or ellipsis costs only the extras; any other pair disables the
        // shaper.
        giveUp(QString(a) + b);
        return false;
    }
    const QList<QPointF> at = runs.front().positions();
    *x = at[1].x() - at[0].x();
    known = *x;
    return true;
}

bool GlyphShaper::placeable(const QString &text) const
{
    if (!m_usable || text.isEmpty() || text.size() > 64)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character passes when it is printable ASCII, or when extras are still on and it is an
        // inner blank or an ellipsis.
        if (!simpleCharacter(text[i]) && (!m_extras || !extraCharacter(text, i)))
            return false;
    }
    return true;
}

// Walks TEXT's glyphs from the top left of a line, handing each with its place to PLACE, and
// gives the text's natural width: the line ends after the last glyph's advance, counted from
// where it would stand alone.
template <typename Place>
bool GlyphShaper::walk(const QString &text, qreal *width, Place &&place)
{
    if (!placeable(text))
        return false;
    Glyph glyph;
    if (!glyphOf(text[0], &glyph))
        return false;
    // The first glyph keeps the position it has alone; each later one moves right by the pair's
    // distance and sits on m_baseline.
    QPointF at = glyph.at;
    place(0, glyph, at);
    for (qsizetype i = 1; i < text.size(); ++i) {
        qreal step = 0;
        if (!glyphOf(text[i], &glyph) || !distance(text[i - 1], text[i], &step))
            return false;
        at = QPointF(at.x() + step, m_baseline);
        place(i, glyph, at);
    }
    *width = at.x() - glyph.at.x() + glyph.advance;
    return true;
}

bool GlyphShaper::measure(const QString &text, qreal *width)
{
    // Unlike shape(), this is never compared with QTextLayout.
    return walk(text, width, [](qsizetype, const Glyph &, QPointF) {});
}

bool GlyphShaper::shape(const QString &text, QGlyphRun *glyphs, qreal *width, QRectF *ink)
{
    // Checked before the lists below are sized to the text, so a refused text allocates nothing.
    if (!placeable(text))
        return false;
    QList<quint32> indexes(text.size());
    QList<QPointF> positions(text.size());
    QRectF bounds;
    const bool placed = walk(text, width, [&](qsizetype i, const Glyph &glyph, QPointF at) {
        indexes[i] = glyph.index;
        positions[i] = at;
        // The ink is the union of each glyph's outline bounds moved to where the glyph stands.
        bounds = i == 0 ? glyph.ink.translated(at) : bounds | glyph.ink.translated(at);
    });
    if (!placed)
        return false;
    glyphs->setRawFont(m_raw);
    glyphs->setGlyphIndexes(indexes);
    glyphs->setPositions(positions);
    if (ink)
        *ink = bounds;
    ++m_shaped;
    // Only successful shapes are counted; on a sampled mismatch the caller gets false and lays the
    // text out itself.
    if (checked(m_shaped) && !sameAsLayout(text, *glyphs, *width)) {
        giveUp(text);
        return false;
    }
    return true;
}

void GlyphShaper::giveUp(const QString &culprit)
{
    if (holdsExtra(culprit))
        m_extras = false;
    else
        m_usable = false;
}

// The advance of C's glyph, as the shaper gives it before kerning.
bool GlyphShaper::bareAdvance(QChar c, qreal *advance)
{
    Glyph glyph;
    if (!glyphOf(c, &glyph))
        return false;
    if (glyph.bareAdvance < 0) {
        // Asked of the raw font alone, so it carries no kerning; the result is written back into
        // m_glyphs, since glyph is a copy.
        const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(QList<quint32>{glyph.index});
        if (advances.size() != 1)
            return false;
        glyph.bareAdvance = advances.front().x();
        m_glyphs[std::size_t(slotOf(c))].bareAdvance = glyph.bareAdvance;
    }
    *advance = glyph.bareAdvance;
    return true;
}

// The ellipsis elidedText appends: the font's own ellipsis character, else three full stops; its
// advance is the glyph's, unkerned.
bool GlyphShaper::ellipsis(QString *text, qreal *advance)
{
    if (m_ellipsisAdvance < 0) {
        // Without a learnt raw font there is nothing to look the ellipsis up in.
        if (m_lineHeight < 0)
            return false;
        for (const QString &candidate : {QString(QChar(kEllipsis)), QStringLiteral(".")}) {
            const QList<quint32> glyphs = m_raw.glyphIndexesForString(candidate);
            // A missing character maps to glyph index 0, so that candidate is skipped and the full
            // stop is tried.
            if (glyphs.size() != 1 || glyphs.front() == 0)
                continue;
            const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(glyphs);
            if (advances.size() != 1)
                break;
            const bool dots = candidate == QStringLiteral(".");
            m_ellipsis = dots ? QStringLiteral("...") : candidate;
            // Three full stops are counted at three bare advances, with no kerning between them.
            m_ellipsisAdvance = advances.front().x() * (dots ? 3 : 1);
            break;
        }
        if (m_ellipsisAdvance < 0) {
            // A font with neither candidate cannot elide, so blanks and ellipses are given up with
            // it.
            m_extras = false;
            return false;
        }
    }
    *text = m_ellipsis;
    *advance = m_ellipsisAdvance;
    return true;
}

// As elidedText: the widths of the characters (each one's advance in the whole text, kerning
// with the next included; the last one's bare advance, without the overhang a laid-out line
// adds) add up until they reach the width less the ellipsis's; the text is cut before the
// character that reached it. A text whose advances fit stays whole.
bool GlyphShaper::elide(const QString &text, int width, QString *elided)
{
    QString dots;
    qreal dotsAdvance = 0;
    if (!placesExtras() || text.isEmpty() || !ellipsis(&dots, &dotsAdvance))
        return false;
    QVarLengthArray<qreal, 64> steps(text.size());
    qreal total = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Every character but the last takes its distance to the next one; the last takes its bare
        // advance.
        if (i + 1 < text.size() ? !distance(text[i], text[i + 1], &steps[i]) : !bareAdvance(text[i], &steps[i]))
            return false;
        total += steps[i];
    }
    const qreal available = width - dotsAdvance;
    // A text whose advances fit, or of a single character, is returned whole, even when a laid-out
    // line would be wider.
    if (total <= width || text.size() <= 1) {
        *elided = text;
    } else if (available < 0) {
        // When the ellipsis alone is wider than the width, no cut is attempted.
        return false;
    } else {
        qreal reached = 0;
        qsizetype cut = 0;
        qsizetype next = 0;
        // With width 50 and an ellipsis of 10, available is 40; steps of 15 reach 15, 30, then 45
        // at cut 2, so the result is text.left(2) plus the ellipsis.
        do {
            cut = next++;
            reached += steps[cut];
        } while (next < text.size() && reached < available);
        *elided = text.left(cut) + dots;
    }
    // A sampled mismatch with elidedText disables only extras and cutting; shape() keeps working.
    if (checked(++m_elided) && QFontMetrics(m_font).elidedText(text, Qt::ElideRight, width) != *elided) {
        m_extras = false;
        return false;
    }
    return true;
}

bool GlyphShaper::sameAsLayout(const QString &text, const QGlyphRun &glyphs, qreal width)
{
    QList<QGlyphRun> runs;
    qreal laidWidth = 0;
    int height = 0;
    // Glyph indexes, positions, raw font, width and height must all be exactly equal, with no
    // tolerance on the floating values.
    return laidOut(text, &runs, &laidWidth, &height) && runs.front().glyphIndexes() == glyphs.glyphIndexes()
           && runs.front().positions() == glyphs.positions() && runs.front().rawFont() == m_raw && laidWidth == width
           && height == m_lineHeight;
}

} // namespace korvan
