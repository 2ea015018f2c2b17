// Holds the manager table of DIR busy (an exclusive write lock) until a line arrives on standard
// input, as another program in the middle of a write would. Prints "locked" once it holds it.

#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"

#include <QDir>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    korvan::SqliteDb db;
    const korvan::TableDef &def = korvan::managerTableDef();
    db.open(QDir(folder).filePath(def.fileName), def.encrypted, korvan::Settings::load(folder).tablePassword, def.fileName);
    db.exec("BEGIN EXCLUSIVE");
    std::printf("locked\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    db.exec("COMMIT");
    return 0;
}
