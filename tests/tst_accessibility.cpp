// What screen readers get from the window: every control has a name of its own, the grids'
// columns are named Call, Manager, Note, Date through the accessibility interface, and none of
// it changes what the window shows.

#include "DBGrid.h"
#include "GridModel.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QtTest>

using namespace korvan;
using korvan::test::WindowFixture;

class TstAccessibility : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once before the first test function, so the screen setup is in
    // place before any window below is built.
    void initTestCase() { korvan::test::useOffscreenScreen(); }

    void everyControlHasItsOwnName()
    {
        WindowFixture w({{"DL1ABC", "DL5XX", "", ""}});
        QSet<QString> seen;
        // Only direct children of the form are visited, so controls nested inside other widgets
        // are not checked here. The lower bound of 15 keeps the loop from passing with nothing to
        // check if the list comes back empty or short.
        const QList<QWidget *> controls = w.form()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(controls.size() >= 15);
        for (QWidget *control : controls) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
            QVERIFY(a);
            const QString name = a->text(QAccessible::Name);
            // The class name is the failure message because a control without a name has nothing
            // else to identify it by.
            QVERIFY2(!name.isEmpty(), control->metaObject()->className());
            // The set catches duplicates: the second control that reuses a name fails, and the
            // message shows the repeated name.
            QVERIFY2(!seen.contains(name), qPrintable(name));
            seen.insert(name);
        }
        // Two exact names are pinned down on top of the general rule that every name is present
        // and unique.
        QCOMPARE(w.form()->Edit1->accessibleName(), QStringLiteral("Call sign search"));
        QCOMPARE(w.form()->Button2->accessibleName(), QStringLiteral("Download"));
    }

    void gridColumnsAreNamedWithoutAVisibleHeader()
    {
        WindowFixture w({{"DL1ABC", "DL5XX", "a note", "09.12.2024"}, {"DL2ABC", "DL5XX", "", ""}});
        struct Case {
            DBGrid *grid;
            QStringList titles;
        };
        // XDBGrid2 has no Manager column, so the same index gives different titles in the two
        // grids. For example, column 1 is Manager in the first grid and Note in the second.
        const Case cases[] = {
            {w.form()->XDBGrid1, {"Call", "Manager", "Note", "Date"}},
            {w.form()->XDBGrid2, {"Call", "Note", "Date"}},
        };
        for (const Case &c : cases) {
            // Both headers are hidden, so nothing on screen shows the titles; they can only come
            // through the table interface checked below.
            QVERIFY(c.grid->horizontalHeader()->isHidden());
            QVERIFY(c.grid->verticalHeader()->isHidden());
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c.grid);
            QVERIFY(a);
            QAccessibleTableInterface *table = a->tableInterface();
            QVERIFY(table);
            // The int() cast gives both sides of QCOMPARE the same type, since the list size is a
            // qsizetype.
            QCOMPARE(table->columnCount(), int(c.titles.size()));
            for (int i = 0; i < c.titles.size(); ++i) {
                QCOMPARE(table->columnDescription(i), c.titles.at(i));
                // The model's AccessibleTextRole header data must match the interface's column
                // description for each column.
                QCOMPARE(c.grid->gridModel()->headerData(i, Qt::Horizontal, Qt::AccessibleTextRole).toString(), c.titles.at(i));
            }
        }
    }
};

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
