// Another program writing to the manager table of DIR through the table engine alone, with no
// window and no cursor: "insert CALL MANAGER NOTE" adds a record, "delete CALL" removes every
// record of that call sign. Exits 0 when the write is committed.

#include "Connection.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"

#include <cstdio>

using namespace korvan;

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    try {
        const TableDef &def = managerTableDef();
        SqliteDb db;
        db.open(fileInFolder(folder, def.fileName), def.encrypted, Settings::load(folder).tablePassword, QStringLiteral("other"));
        if (mode == u"insert" && argc == 6) {
            Query q(db, "INSERT INTO mgr (RUFZEICHEN, MANAGER, HINWEIS, \"date\") VALUES (?, ?, ?, '')");
            q.bindText(QString::fromLocal8Bit(argv[3])).bindText(QString::fromLocal8Bit(argv[4])).bindText(QString::fromLocal8Bit(argv[5]));
            q.step();
        } else if (mode == u"delete") {
            Query q(db, "DELETE FROM mgr WHERE RUFZEICHEN = ?");
            q.bindText(QString::fromLocal8Bit(argv[3]));
            q.step();
        } else {
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "write_record: %s\n", e.what());
        return 1;
    }
    return 0;
}
