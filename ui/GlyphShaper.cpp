#include "GlyphShaper.h"

#include <QTextLayout>

#include <memory>
#include <vector>

namespace korvan {

namespace {

constexpr int kCheckedFirst = 32;
constexpr int kCheckEvery = 64;

bool plainFont(const QFont &font)
{
    return !font.underline() && !font.overline() && !font.strikeOut() && font.letterSpacing() == 0
           && font.wordSpacing() == 0 && font.capitalization() == QFont::MixedCase
           && (font.stretch() == QFont::AnyStretch || font.stretch() == QFont::Unstretched);
}

bool simpleCharacter(QChar c)
{
    return c.unicode() >= 0x21 && c.unicode() <= 0x7e; // printable ASCII but the blank
}

} // namespace

GlyphShaper::GlyphShaper(const QFont &font) : m_font(font), m_usable(plainFont(font)) {}

GlyphShaper &GlyphShaper::forFont(const QFont &font)
{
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
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    *runs = layout.glyphRuns();
    *width = line.naturalTextWidth();
    *height = int(layout.boundingRect().size().toSize().height());
    return runs->size() == 1;
}

bool GlyphShaper::glyphOf(QChar c, Glyph *glyph)
{
    if (auto known = m_glyphs.constFind(c.unicode()); known != m_glyphs.cend()) {
        *glyph = *known;
        return true;
    }
    QList<QGlyphRun> runs;
    qreal width = 0;
    int height = 0;
    if (!laidOut(QString(c), &runs, &width, &height) || runs.front().glyphIndexes().size() != 1) {
        m_usable = false;
        return false;
    }
    const QGlyphRun &run = runs.front();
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
    glyph->advance = width;
    glyph->ink = m_raw.boundingRect(glyph->index);
    m_glyphs.insert(c.unicode(), *glyph);
    return true;
}

bool GlyphShaper::distance(QChar a, QChar b, qreal *x)
{
    const quint32 pair = (quint32(a.unicode()) << 16) | b.unicode();
    if (auto known = m_distances.constFind(pair); known != m_distances.cend()) {
        *x = *known;
        return true;
    }
    QList<QGlyphRun> runs;
    qreal width = 0;
    int height = 0;
    if (!laidOut(QString(a) + b, &runs, &width, &height) || runs.front().glyphIndexes().size() != 2) {
        m_usable = false;
        return false;
    }
    const QList<QPointF> at = runs.front().positions();
    *x = at[1].x() - at[0].x();
    m_distances.insert(pair, *x);
    return true;
}

bool GlyphShaper::shape(const QString &text, QGlyphRun *glyphs, qreal *width, QRectF *ink)
{
    if (!m_usable || text.isEmpty() || text.size() > 64)
        return false;
    for (const QChar c : text) {
        if (!simpleCharacter(c))
            return false;
    }
    QList<quint32> indexes(text.size());
    QList<QPointF> positions(text.size());
    Glyph glyph;
    if (!glyphOf(text[0], &glyph))
        return false;
    indexes[0] = glyph.index;
    positions[0] = glyph.at;
    QRectF bounds = glyph.ink.translated(glyph.at);
    for (qsizetype i = 1; i < text.size(); ++i) {
        qreal step = 0;
        if (!glyphOf(text[i], &glyph) || !distance(text[i - 1], text[i], &step))
            return false;
        indexes[i] = glyph.index;
        positions[i] = QPointF(positions[i - 1].x() + step, m_baseline);
        bounds |= glyph.ink.translated(positions[i]);
    }
    // The line ends after the last glyph's advance, counted from where it would stand alone.
    *width = positions.back().x() - glyph.at.x() + glyph.advance;
    glyphs->setRawFont(m_raw);
    glyphs->setGlyphIndexes(indexes);
    glyphs->setPositions(positions);
    if (ink)
        *ink = bounds;
    ++m_shaped;
    if ((m_shaped <= kCheckedFirst || m_shaped % kCheckEvery == 0) && !sameAsLayout(text, *glyphs, *width)) {
        m_usable = false;
        return false;
    }
    return true;
}

bool GlyphShaper::sameAsLayout(const QString &text, const QGlyphRun &glyphs, qreal width)
{
    QList<QGlyphRun> runs;
    qreal laidWidth = 0;
    int height = 0;
    return laidOut(text, &runs, &laidWidth, &height) && runs.front().glyphIndexes() == glyphs.glyphIndexes()
           && runs.front().positions() == glyphs.positions() && runs.front().rawFont() == m_raw && laidWidth == width
           && height == m_lineHeight;
}

} // namespace korvan
