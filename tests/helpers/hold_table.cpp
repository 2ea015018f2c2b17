// Holds the manager table of DIR until a line arrives on standard input, as another copy of the
// program would: with "--open" only open, as a running program has it; otherwise busy (an
// exclusive write lock), as another program in the middle of a write. Prints "locked" (or
// "open") once it holds it.
//
//   hold_table DIR [--open]

#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"

#include <QDir>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "--open") == 0))
        return 2;
    const bool openOnly = argc == 3;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    korvan::SqliteDb db;
    const korvan::TableDef &def = korvan::managerTableDef();
    db.open(QDir(folder).filePath(def.fileName), def.encrypted, korvan::Settings::load(folder).tablePassword, def.fileName);
    if (!openOnly)
        db.exec("BEGIN EXCLUSIVE");
    std::printf(openOnly ? "open\n" : "locked\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    if (!openOnly)
        db.exec("COMMIT");
    return 0;
}
