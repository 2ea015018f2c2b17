// Holds the manager table of DIR until a line arrives on standard input, as another copy of the
// program would: with "--open" only open, as a running program has it; otherwise busy (an
// exclusive write lock), as another program in the middle of a write. Prints "locked" (or
// "open") once it holds it.
//
// With "--replace" it acts as a download about to replace the file instead, driven line by line:
// "acquire" prints "held" or "refused", "release" prints "released"; it ends with its input.
//
//   hold_table DIR [--open | --replace]

#include "FileInUse.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"

#include <QDir>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int replaceDriven(const QString &file)
{
    korvan::ExclusiveFileUse hold;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "acquire") {
            std::printf(hold.acquire(file) ? "held\n" : "refused\n");
        } else if (line == "release") {
            hold.release();
            std::printf("released\n");
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool openOnly = argc == 3 && std::strcmp(argv[2], "--open") == 0;
    const bool replace = argc == 3 && std::strcmp(argv[2], "--replace") == 0;
    if (argc != 2 && !openOnly && !replace)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const korvan::TableDef &def = korvan::managerTableDef();
    if (replace)
        return replaceDriven(QDir(folder).filePath(def.fileName));
    korvan::SqliteDb db;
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
