#pragma once

#include "Connection.h"
#include "Cursor.h"
#include "DataLocation.h"
#include "DataSource.h"
#include "DbfTable.h"
#include "Field.h"

#include <QObject>
#include <QString>

#include <functional>

namespace korvan {
class ImportFromDataSet;
}

// The data module: the connections, the cursors over the manager, settings and export tables,
// their data sources and field objects, and the scroll handlers that keep the cursors in step.
//
// mgr2t (index RUFZEICHEN) is the search cursor; each of its moves puts mgr1t (index COMB, the
// left grid) on the same record; mgr3t (index REVCOM, the right grid) holds the records of
// mgr1t's manager through its link. Each manager cursor has its own connection and handle.
class Tdm : public QObject {
    Q_OBJECT
public:
    explicit Tdm(QObject *parent = nullptr);
    ~Tdm() override;

    korvan::Connection mgr1c{QStringLiteral("mgr1c")};
    korvan::Connection mgr2c{QStringLiteral("mgr2c")};
    korvan::Connection mgr3c{QStringLiteral("mgr3c")};
    korvan::Connection settingsconnection{QStringLiteral("settingsconnection")};
    korvan::Connection mgrexportconnection{QStringLiteral("mgrexportconnection")};

    korvan::Cursor mgr1t;
    korvan::Cursor mgr2t;
    korvan::Cursor mgr3t;
    korvan::Cursor settingstable;
    korvan::DbfTable mgrexporttable;

    korvan::DataSource mgr1s{&mgr1t};
    korvan::DataSource mgr2s{&mgr2t};
    korvan::DataSource mgr3s{&mgr3t};
    korvan::DataSource setsource{&settingstable};

    korvan::Field mgr1tRUFZEICHEN{&mgr1t, QStringLiteral("RUFZEICHEN")};
    korvan::Field mgr1tMANAGER{&mgr1t, QStringLiteral("MANAGER")};
    korvan::Field mgr1tHINWEIS{&mgr1t, QStringLiteral("HINWEIS")};
    korvan::Field mgr1tdate{&mgr1t, QStringLiteral("date")};
    korvan::Field mgr2tRUFZEICHEN{&mgr2t, QStringLiteral("RUFZEICHEN")};
    korvan::Field mgr2tMANAGER{&mgr2t, QStringLiteral("MANAGER")};
    korvan::Field mgr2tHINWEIS{&mgr2t, QStringLiteral("HINWEIS")};
    korvan::Field mgr2tdate{&mgr2t, QStringLiteral("date")};
    korvan::Field mgr3tRUFZEICHEN{&mgr3t, QStringLiteral("RUFZEICHEN")};
    korvan::Field mgr3tMANAGER{&mgr3t, QStringLiteral("MANAGER")};
    korvan::Field mgr3tHINWEIS{&mgr3t, QStringLiteral("HINWEIS")};
    korvan::Field mgr3tdate{&mgr3t, QStringLiteral("date")};

    // The dataset copier of the export; created by the exchange layer as a child of this module.
    korvan::ImportFromDataSet *SMImportFromDataSet5 = nullptr;

    // The window's FillEditFields; mgr1tAfterScroll runs it.
    std::function<void()> fillEditFields;

    void mgr2tAfterScroll(korvan::Cursor &dataSet);
    void mgr1tAfterScroll(korvan::Cursor &dataSet);

    // The five connections in the order they are set and connected at start-up.
    QList<korvan::Connection *> connections();
};

extern Tdm *dm;
// The text of the last quick search; read by the append command.
extern QString LastSearchText;

namespace korvan {

// Where the window's data lives (see DataLocation): the folder named on the command line, else
// the folder "data" beside the running program file, else the user's folder of an installed copy.
DataLocation programDataLocation();
QString programDataFolder();
// The folder named with --data; empty when none was named.
extern QString givenDataFolder;
// Tests point the window at a data folder of their own; empty in the program.
extern QString testDataFolderOverride;

// The quick search on the search cursor: nearest key, remember the text, exact key.
// True on an exact match.
bool quickSearch(Tdm &module, const QString &text);

} // namespace korvan
