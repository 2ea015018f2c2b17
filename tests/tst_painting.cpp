// The window's pictures: the kept pictures of controls and the grid cells' quick drawing give
// the very pixels the style and the standard item delegate draw.

#include "CellImageCache.h"
#include "DBGrid.h"
#include "GlyphShaper.h"
#include "KeySender.h"
#include "PictureCacheStyle.h"
#include "PictureShelves.h"
#include "PlainCell.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "WindowFixture.h"

#include <QHeaderView>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QtTest>

using namespace korvan;
using namespace korvan::test;

namespace {

// Where two pictures first differ, or an empty text when they are the same.
QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            if (x.pixel(column, row) != y.pixel(column, row))
                return QStringLiteral("at %1,%2: %3 and %4")
                    .arg(column)
                    .arg(row)
                    .arg(x.pixel(column, row), 8, 16)
                    .arg(y.pixel(column, row), 8, 16);
        }
    }
    return {};
}

// The standard delegate's paint, with its style option at hand for the quick drawing.
class OpenDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
};

QImage cellPicture(const QSize &size, qreal ratio, const std::function<void(QPainter *, const QRect &)> &draw)
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw(&painter, QRect(QPoint(3, 2), size - QSize(5, 3))); // a cell off the picture's corner
    return image;
}

// Moves the mouse over the cell at ROW and COLUMN of VIEW.
void hoverOver(QAbstractItemView *view, int row, int column)
{
    const QPoint at = view->visualRect(view->model()->index(row, column)).center();
    QHoverEvent move(QEvent::HoverMove, at, view->viewport()->mapToGlobal(at), QPointF(-1, -1));
    QCoreApplication::sendEvent(view->viewport(), &move);
}

} // namespace

// The application's style, drawing the top and left grid lines of a table without header bars
// where asked.
class EdgeLineStyle : public QProxyStyle {
public:
    explicit EdgeLineStyle(bool edgeLines) : QProxyStyle(QApplication::style()->name()), m_edgeLines(edgeLines) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returned) const override
    {
        if (hint == SH_Table_AlwaysDrawLeftTopGridLines)
            return m_edgeLines;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    bool m_edgeLines;
};

// The application's style with wider margins beside an item view cell's text.
class WideMarginStyle : public QProxyStyle {
public:
    WideMarginStyle() : QProxyStyle(QApplication::style()->name()) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        return metric == PM_FocusFrameHMargin ? 7 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The application's style marking the item view cell under the mouse, as some platforms' styles do.
class HoverStyle : public QProxyStyle {
public:
    HoverStyle() : QProxyStyle(QApplication::style()->name()) {}
    void polish(QWidget *widget) override
    {
        QProxyStyle::polish(widget);
        if (auto *view = qobject_cast<QAbstractItemView *>(widget))
            view->viewport()->setAttribute(Qt::WA_Hover);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == PE_PanelItemViewItem && (option->state & State_MouseOver))
            painter->fillRect(option->rect, QColor(0xe5, 0xf3, 0xff));
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

class TestPainting : public QObject {
    Q_OBJECT

private slots:
    // In every look of the window, the kept pictures of the search field, the editors, the
    // labels, the buttons and the grid frames are what the style draws afresh, on the window
    // itself and in its grab.
    void controlsPaintAsTheStyleDraws()
    {
        PictureCacheStyle *style = PictureCacheStyle::instance();
        QVERIFY(style);
        WindowFixture w({{"DL1ABC", "DL5XX", "note", "01.01.2024"}, {"W1ABC", "K1MGR", "", ""}});
        TForm3 *f = w.form();
        for (QWidget *control : std::initializer_list<QWidget *>{f->Edit1, f->Label1, f->Button1, f->XDBGrid1, f->XDBGrid2})
            QCOMPARE(control->style(), static_cast<QStyle *>(style));
        const std::vector<std::pair<const char *, std::function<void()>>> looks{
            {"idle, the search field focused", [] {}},
            {"text typed and selected",
             [] {
                 type(QStringLiteral("dl1"));
                 press(Qt::Key_Home, Qt::ShiftModifier);
             }},
            {"the count changed", [f] { f->Label1->setText(QStringLiteral("1234567 records included")); }},
            {"the export button focused", [f] { f->Button1->setFocus(Qt::TabFocusReason); }},
            {"the editors open", [f] {
                 f->Edit1->setFocus();
                 press(Qt::Key_F9);
             }},
            {"a grid focused", [f] { f->XDBGrid1->setFocus(Qt::MouseFocusReason); }},
            {"disabled", [f] { f->setEnabled(false); }},
            {"the window inactive", [f] {
                 f->setEnabled(true);
                 QApplication::setActiveWindow(nullptr);
             }},
        };
        for (const auto &[name, change] : looks) {
            change();
            QCoreApplication::processEvents();
            // The window's own pixels after a repaint, and its grab.
            const auto pictures = [f] {
                f->repaint();
                return QList<QImage>{f->screen()->grabWindow(f->winId()).toImage(), f->grab().toImage()};
            };
            const int copied = style->copied();
            const QList<QImage> first = pictures();
            const QList<QImage> kept = pictures();
            QVERIFY2(style->copied() > copied, name);
            style->setKeeping(false);
            const QList<QImage> drawn = pictures();
            style->setKeeping(true);
            for (qsizetype i = 0; i < drawn.size(); ++i) {
                QVERIFY2(firstDifference(first[i], drawn[i]).isEmpty(), qPrintable(QString::fromLatin1(name) + ": " + firstDifference(first[i], drawn[i])));
                QVERIFY2(firstDifference(kept[i], drawn[i]).isEmpty(), qPrintable(QString::fromLatin1(name) + ": " + firstDifference(kept[i], drawn[i])));
            }
        }
    }

    // A text-only cell drawn quickly is the standard delegate's picture: plain, marked by a
    // background and text colour, cut at the edge, empty, in other scripts, right-aligned,
    // inactive and disabled, at pixel ratios 1 and 2. Cells it does not draw are left to the
    // delegate.
    void plainCellsDrawAsTheStandardDelegate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("state");
        QTest::addColumn<qreal>("ratio");
        const int normal = int(QStyle::State_Enabled | QStyle::State_Active);
        for (const qreal ratio : {1.0, 2.0}) {
            const QByteArray at = ratio == 1.0 ? "" : " at ratio 2";
            QTest::newRow("call" + at) << "DL1ABC" << false << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("marked" + at) << "W1AW/P" << true << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("cut" + at) << "a note far too long for the width of this column" << false
                                      << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("cut and marked" + at) << "a note far too long for the width of this column" << true
                                                 << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("empty" + at) << "" << false << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("empty and marked" + at) << "" << true << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("Windows-1252" + at) << "€ŠŽœ…‰ OE" << false << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("CJK, Greek, Cyrillic" + at) << "東京 Ωμέγα Дж" << false << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("Arabic, combining" + at) << "مرحبا e\u0301 Å" << true << int(Qt::AlignLeft | Qt::AlignVCenter) << normal << ratio;
            QTest::newRow("right, top" + at) << "12.03.2024" << false << int(Qt::AlignRight | Qt::AlignTop) << normal << ratio;
            QTest::newRow("centred, cut" + at) << "a note far too long for the width of this column" << false
                                               << int(Qt::AlignCenter) << normal << ratio;
            QTest::newRow("inactive, marked" + at) << "K1MGR" << true << int(Qt::AlignLeft | Qt::AlignVCenter)
                                                   << int(QStyle::State_Enabled) << ratio;
            QTest::newRow("disabled" + at) << "K1MGR" << false << int(Qt::AlignLeft | Qt::AlignVCenter) << 0 << ratio;
        }
    }

    void plainCellsDrawAsTheStandardDelegate()
    {
        QFETCH(QString, text);
        QFETCH(bool, marked);
        QFETCH(int, alignment);
        QFETCH(int, state);
        QFETCH(qreal, ratio);
        text.replace(QStringLiteral("\\u0301"), QString(QChar(0x0301)));
        QStandardItemModel model(1, 1);
        QStandardItem *item = new QStandardItem(text);
        item->setTextAlignment(Qt::Alignment(alignment));
        if (marked) {
            item->setBackground(QApplication::palette().brush(QPalette::Highlight));
            item->setForeground(QApplication::palette().brush(QPalette::HighlightedText));
        }
        model.setItem(0, 0, item);
        QTableView view;
        view.setFont(QFont(QStringLiteral("DejaVu Sans"), 13, QFont::Bold));
        const QModelIndex index = model.index(0, 0);
        OpenDelegate delegate;
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.state = QStyle::State(state);
        option.font = view.font();
        option.textElideMode = Qt::ElideRight;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        const QSize size(150, 24);
        const QImage standard = cellPicture(size, ratio, [&](QPainter *p, const QRect &rect) {
            QStyleOptionViewItem at = option;
            at.rect = rect;
            delegate.paint(p, at, index);
        });
        const QImage quick = cellPicture(size, ratio, [&](QPainter *p, const QRect &rect) {
            QStyleOptionViewItem at = option;
            at.rect = rect;
            delegate.initStyleOption(&at, index);
            const std::unique_ptr<PlainCell> cell = PlainCell::make(at, view.style());
            QVERIFY(cell);
            cell->draw(p, rect.topLeft(), true);
        });
        QVERIFY2(firstDifference(quick, standard).isEmpty(), qPrintable(firstDifference(quick, standard)));

        // With the focus or a selection, it is left to the delegate.
        for (const QStyle::StateFlag refused : {QStyle::State_HasFocus, QStyle::State_Selected}) {
            QStyleOptionViewItem at = option;
            at.state |= refused;
            delegate.initStyleOption(&at, index);
            QVERIFY(!PlainCell::make(at, view.style()));
        }
    }

    // The shaper places call signs, dates and managers, kerned pairs among them, exactly where a
    // text layout puts them, in the grids' font and others; it declines what it cannot place.
    void glyphShaperPlacesAsTheTextLayout()
    {
        QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        const QStringList texts{"DL1ABC", "AVATAR", "LTAWAY", "W1AW/P", "P.A.", "Ty7Vo", "2024-12-23", "01.01.2024", "F/G3AAA", "OK1BIL/3B8",
                                "yvwAVWT", "LT", "A", "K1MGR", "QSL via buro", "SASE + 2 USD", "T  A", "2024-1…", "…"};
        for (QFont font : {QFont(QStringLiteral("Arial")), QFont(QStringLiteral("DejaVu Sans")), QFont(QStringLiteral("DejaVu Serif"))}) {
            for (const bool bold : {true, false}) {
                font.setPixelSize(bold ? 17 : 13);
                font.setBold(bold);
                GlyphShaper shaper(font);
                for (const QString &text : texts) {
                    QGlyphRun glyphs;
                    qreal width = 0;
                    QVERIFY2(shaper.shape(text, &glyphs, &width), qPrintable(font.family() + ": " + text));
                    QTextLayout layout(text, font);
                    layout.beginLayout();
                    QTextLine line = layout.createLine();
                    line.setLineWidth(1000);
                    layout.endLayout();
                    const QList<QGlyphRun> runs = layout.glyphRuns();
                    QCOMPARE(runs.size(), 1);
                    QCOMPARE(glyphs.glyphIndexes(), runs.front().glyphIndexes());
                    QCOMPARE(glyphs.positions(), runs.front().positions());
                    QCOMPARE(width, line.naturalTextWidth());
                    qreal measured = 0;
                    QVERIFY(shaper.measure(text, &measured));
                    QCOMPARE(measured, width);
                    QCOMPARE(shaper.lineHeight(), layout.boundingRect().size().toSize().height());
                }
                QGlyphRun glyphs;
                qreal width = 0;
                for (const QString &declined : {QStringLiteral(" DL1ABC"), QStringLiteral("DL1ABC "), QStringLiteral("DL2ŠŽ"),
                                                QStringLiteral("e\u0301"), QString()})
                    QVERIFY2(!shaper.shape(declined, &glyphs, &width), qPrintable(declined));
                QVERIFY(shaper.placesExtras());
            }
        }
        QFont underlined(QStringLiteral("DejaVu Sans"));
        underlined.setUnderline(true);
        GlyphShaper shaper(underlined);
        QGlyphRun glyphs;
        qreal width = 0;
        QVERIFY(!shaper.shape(QStringLiteral("DL1ABC"), &glyphs, &width));
    }

    // A text too wide for its cell is cut where elidedText cuts it, at every width from nothing
    // to its own, in fonts with and without kerning; the cut text is placed as it is laid out.
    void glyphShaperCutsAsElidedText()
    {
        const QStringList texts{"2024-03-01", "QSL via buro", "direct SAE + IRC", "AVATAR WAVY", "EA8/DL1ABC/P", "LT"};
        for (QFont font : {QFont(QStringLiteral("Liberation Sans")), QFont(QStringLiteral("DejaVu Sans")), QFont(QStringLiteral("DejaVu Serif"))}) {
            for (const int size : {11, 13, 16}) {
                font.setPixelSize(size);
                font.setBold(size == 13);
                GlyphShaper shaper(font);
                const QFontMetrics metrics(font);
                int cuts = 0;
                for (const QString &text : texts) {
                    QGlyphRun glyphs;
                    qreal width = 0;
                    QVERIFY2(shaper.shape(text, &glyphs, &width), qPrintable(font.family() + ": " + text));
                    const qreal natural = width;
                    for (int room = 0; room < natural; ++room) {
                        QString cut;
                        if (!shaper.elide(text, room, &cut))
                            continue;
                        ++cuts;
                        const QString expected = metrics.elidedText(text, Qt::ElideRight, room);
                        QVERIFY2(cut == expected, qPrintable(QStringLiteral("%1 %2px: %3 | %4 | %5").arg(font.family()).arg(room).arg(text, cut, expected)));
                        QVERIFY2(shaper.shape(cut, &glyphs, &width), qPrintable(cut));
                    }
                }
                QVERIFY(shaper.placesExtras());
                QVERIFY(cuts > 50); // only a width narrower than the ellipsis is left to elidedText
            }
        }
    }

    // Kept pictures come back pixel for pixel, also from a full shelf whose places went round;
    // a picture drawn since the clock hand last passed keeps its place; beyond the number of
    // shelves, the shelf used least recently goes with its pictures.
    void shelvesGiveBackWhatTheyKept()
    {
        PictureShelves<int> shelves(1, 2); // the least a shelf holds: 32 pictures
        const QSize size(7, 3);
        QImage canvas(64, 16, QImage::Format_ARGB32_Premultiplied);
        auto colourOf = [](int key) { return QColor::fromRgb(QRgb(0xff000000u | quint32(key * 0x010305 + 0x204060))); };
        auto drawnAs = [&](int key) {
            QImage out(size, QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::black);
            QPainter p(&out);
            const bool kept = shelves.draw(key, &p, QPointF(0, 0));
            p.end();
            return kept ? out : QImage();
        };
        for (int key = 0; key < 48; ++key) {
            canvas.fill(Qt::white);
            const QRect area(QPoint(key % 50, key % 13), size);
            QPainter(&canvas).fillRect(area, colourOf(key));
            shelves.keep(key, canvas, area, 1.0);
            QVERIFY(!drawnAs(0).isNull()); // the first picture stays in use
        }
        QCOMPARE(shelves.count(), 32);
        QVERIFY(drawnAs(1).isNull()); // went first when the shelf was full
        for (const int key : {0, 17, 31, 32, 47}) {
            const QImage back = drawnAs(key);
            QVERIFY2(!back.isNull() && back.pixelColor(0, 0) == colourOf(key) && back.pixelColor(6, 2) == colourOf(key),
                     qPrintable(QString::number(key)));
        }

        // Two more sizes: the first shelf, used least recently, goes.
        for (const int width : {5, 6}) {
            canvas.fill(Qt::white);
            shelves.keep(1000 + width, canvas, QRect(0, 0, width, 3), 1.0);
        }
        QVERIFY(drawnAs(47).isNull());
        QCOMPARE(shelves.count(), 2);

        // A picture is worth keeping when it is asked for a second time, and not before; after
        // clear(), every key is new again.
        for (const int key : {5, 6, 7})
            QVERIFY(!shelves.secondSight(key));
        for (const int key : {5, 6, 7})
            QVERIFY(shelves.secondSight(key));
        shelves.clear();
        QVERIFY(!shelves.secondSight(5));
    }

    // The grid's filled-in lines are the pixels the table draws, for the whole grid and for
    // parts of it, left to right and right to left, with header bars, with hidden sections, and
    // with columns narrower than the grid (parts of the region beyond the table's edge).
    void gridLinesFillAsTheTableDrawsThem_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<bool>("headers");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("edgeLines");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("plain") << false << false << false << 1.0 << false << false;
        QTest::newRow("plain at ratio 2") << false << false << false << 2.0 << false << false;
        QTest::newRow("right to left") << true << false << false << 1.0 << false << false;
        QTest::newRow("header bars") << false << true << false << 1.0 << false << false;
        QTest::newRow("hidden row and column") << false << false << true << 1.0 << false << false;
        QTest::newRow("right to left, hidden, at ratio 2") << true << false << true << 2.0 << false << false;
        QTest::newRow("edge lines") << false << false << false << 1.0 << true << false;
        QTest::newRow("edge lines, right to left, hidden") << true << false << true << 1.0 << true << false;
        QTest::newRow("narrow columns") << false << false << false << 1.0 << false << true;
        QTest::newRow("narrow columns, right to left, hidden") << true << false << true << 1.0 << false << true;
    }

    void gridLinesFillAsTheTableDrawsThem()
    {
        QFETCH(bool, rightToLeft);
        QFETCH(bool, headers);
        QFETCH(bool, hidden);
        QFETCH(qreal, ratio);
        QFETCH(bool, edgeLines);
        QFETCH(bool, narrow);
        QStandardItemModel model(9, 4);
        for (int r = 0; r < model.rowCount(); ++r) {
            for (int c = 0; c < model.columnCount(); ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("DL%1AB%2").arg(r).arg(c)));
        }
        DBGrid grid;
        EdgeLineStyle style(edgeLines);
        grid.setStyle(&style);
        grid.setModel(&model);
        grid.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        grid.horizontalHeader()->setVisible(headers);
        grid.verticalHeader()->setVisible(headers);
        grid.resize(330, 170); // rows and columns cut at the edges
        if (narrow)
            grid.horizontalHeader()->setDefaultSectionSize(60);
        if (hidden) {
            grid.setRowHidden(2, true);
            grid.setColumnHidden(1, true);
        }
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QSize size = grid.viewport()->size();
        const auto picture = [&](bool quick, const QRegion &part) {
            grid.setQuickLines(quick);
            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::magenta);
            grid.viewport()->render(&image, QPoint(), part, QWidget::DrawChildren);
            return image;
        };
        const QRect all(QPoint(0, 0), size);
        QList<QRegion> parts{QRegion(all), QRegion(10, 5, 120, 40), QRegion(0, 30, size.width(), 19) + QRegion(200, 100, 50, 60),
                             QRegion(3, 150, 400, 90)};
        if (narrow) {
            // Beside each other, one across the table's edge and one wholly beyond it.
            const int edge = grid.horizontalHeader()->length();
            QVERIFY(edge + 80 < size.width());
            parts << (rightToLeft ? QRegion(size.width() - edge - 30, 10, 60, 50) + QRegion(size.width() - edge - 80, 10, 30, 50)
                                  : QRegion(edge - 30, 10, 60, 50) + QRegion(edge + 50, 10, 30, 50));
        }
        for (const QRegion &part : parts) {
            const QImage standard = picture(false, part);
            const QImage quick = picture(true, part);
            QVERIFY2(firstDifference(quick, standard).isEmpty(), qPrintable(firstDifference(quick, standard)));
        }
    }

    // A change of how the grid shows every cell (its style, its direction, where a text is cut,
    // wrapping) is seen at once: no cell keeps the picture of its former look. Under a style that
    // marks the cell under the mouse, that cell alone is marked, also where others show its text.
    void gridsRepaintAfterTheirLookChanges()
    {
        WideMarginStyle wide;
        HoverStyle hover;
        WindowFixture w({{"DL1ABC", "DL5XX", "QSL via the bureau of his own country", "01.01.2024"},
                         {"DL1XYZ", "DL5XX", "x", "2024-03-17"},
                         {"W1ABC", "DL5XX", "Ω and a text long enough to be cut at the column's edge", "x"}});
        TForm3 *f = w.form();
        DBGrid *grid = f->XDBGrid1;
        auto *cells = qobject_cast<CellImageCache *>(grid->itemDelegate());
        QVERIFY(cells);
        QStyledItemDelegate plain;
        const std::vector<std::pair<const char *, std::function<void()>>> changes{
            {"as it starts", [] {}},
            {"wider margins", [&] { grid->setStyle(&wide); }},
            {"right to left", [&] { grid->setLayoutDirection(Qt::RightToLeft); }},
            {"left to right", [&] { grid->setLayoutDirection(Qt::LeftToRight); }},
            {"cut at the left", [&] { grid->setTextElideMode(Qt::ElideLeft); }},
            {"wrapped in tall rows", [&] {
                 grid->setWordWrap(true);
                 grid->verticalHeader()->setDefaultSectionSize(3 * grid->fontMetrics().height());
             }},
            {"unwrapped in tall rows", [&] { grid->setWordWrap(false); }},
            {"the cell under the mouse marked", [&] { grid->setStyle(&hover); }},
            {"the mouse over a manager", [&] { hoverOver(grid, 1, 1); }},
            {"the mouse over the same manager below", [&] { hoverOver(grid, 2, 1); }},
        };
        for (const auto &[name, change] : changes) {
            change();
            QCoreApplication::processEvents();
            const auto pictures = [f, grid] {
                f->repaint();
                return QList<QImage>{f->screen()->grabWindow(f->winId(), grid->x(), grid->y(), grid->width(), grid->height()).toImage(),
                                     grid->grab().toImage()};
            };
            const QList<QImage> ours = pictures();
            grid->setItemDelegate(&plain);
            const QList<QImage> standard = pictures();
            grid->setItemDelegate(cells);
            for (qsizetype i = 0; i < ours.size(); ++i) {
                const QString difference = firstDifference(ours[i], standard[i]);
                QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1, %2: %3").arg(name).arg(i).arg(difference)));
            }
        }
    }

    // In the window, both grids' cells are the standard delegate's pictures, drawn afresh onto the
    // window, drawn into their images and copied from them, also at pixel ratio 2: the marked
    // current row, a cut note, empty cells, Windows-1252 letters, with the window active and
    // inactive.
    void gridsPaintAsTheStandardDelegate()
    {
        WindowFixture w({{"DL1ABC", "DL5XX", "a note long enough to be cut at the column's edge", "01.01.2024"},
                         {"DL1XYZ", "DL5XX", "", ""},
                         {"DL2ŠŽ", "DL5XX", "€ œ … ‰", "02.02.2024"},
                         {"DL3AA", "DL5XX", "QSL via the bureau of his own country", "2024-03-01"},
                         {"DL3AB", "DL5XX", "QSL via the bureau of his own club", "2024-03-17"},
                         {"W1ABC", "K1MGR", "", ""},
                         {"G3AAA", "G4BBB", "", ""}});
        TForm3 *f = w.form();
        press(Qt::Key_Down);
        // Two notes and two dates cut alike: the second of each is copied from the first's picture.
        {
            QStyleOptionViewItem option;
            option.initFrom(f->XDBGrid1);
            option.widget = f->XDBGrid1;
            option.font = f->XDBGrid1->font();
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            option.textElideMode = f->XDBGrid1->textElideMode();
            int cutAlike = 0;
            for (const auto &[column, texts] : {std::pair{2, QStringList{"QSL via the bureau of his own country", "QSL via the bureau of his own club"}},
                                                std::pair{3, QStringList{"2024-03-01", "2024-03-17"}}}) {
                option.rect = f->XDBGrid1->visualRect(f->XDBGrid1->model()->index(0, column));
                const QString first = PlainCell::shownText(option, texts[0], f->XDBGrid1->style());
                cutAlike += first != texts[0] && first == PlainCell::shownText(option, texts[1], f->XDBGrid1->style());
            }
            QVERIFY2(cutAlike > 0, "no text of the fixture is cut at the left grid's width");
        }
        // The grid as the window shows it after a repaint, as the grab of the grid, twice, and as
        // rendered at pixel ratio 2, twice.
        const auto pictures = [f](DBGrid *grid) {
            f->repaint();
            QList<QImage> taken{f->screen()->grabWindow(f->winId(), grid->x(), grid->y(), grid->width(), grid->height()).toImage()};
            taken << grid->grab().toImage() << grid->grab().toImage();
            for (int i = 0; i < 2; ++i) {
                QImage fine(grid->viewport()->size() * 2, QImage::Format_ARGB32_Premultiplied);
                fine.setDevicePixelRatio(2);
                fine.fill(Qt::black);
                grid->viewport()->render(&fine);
                taken << fine;
            }
            return taken;
        };
        for (const bool active : {true, false}) {
            if (!active)
                QApplication::setActiveWindow(nullptr);
            QCoreApplication::processEvents();
            for (DBGrid *grid : {f->XDBGrid1, f->XDBGrid2}) {
                grid->gridModel()->refresh();
                auto *cells = qobject_cast<CellImageCache *>(grid->itemDelegate());
                QVERIFY(cells);
                QStyledItemDelegate plain;
                grid->setItemDelegate(&plain);
                grid->setQuickLines(false);
                const QList<QImage> standard = pictures(grid);
                grid->setQuickLines(true);
                grid->setItemDelegate(cells);
                cells->setQuickDrawing(true); // drops what was kept: every cell is new again
                const int quick = cells->drawnQuickly(), copied = cells->copied();
                const QList<QImage> ours = pictures(grid);
                QVERIFY(cells->drawnQuickly() > quick);
                QVERIFY(cells->copied() > copied);
                for (qsizetype i = 0; i < ours.size(); ++i)
                    QVERIFY2(firstDifference(ours[i], standard[i]).isEmpty(), qPrintable(QString::number(i) + ": " + firstDifference(ours[i], standard[i])));
            }
        }
    }
};

int main(int argc, char **argv)
{
    useOffscreenScreen();
    QApplication app(argc, argv);
    TestPainting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_painting.moc"
