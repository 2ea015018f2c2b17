#pragma once

#include <QString>

namespace korvan {

// Where the program keeps its tables, by these rules in this order:
//  1. Given: the folder named on the command line (--data DIR), whether it exists or not.
//  2. BesideProgram: the folder "data" beside the program file, when it exists. Portable copies
//     and a program started from its build folder keep their data there.
//  3. UserHome: for an installed program (a program file in PREFIX/bin with a PREFIX/share/korvan
//     folder), $XDG_DATA_HOME/korvan, by default ~/.local/share/korvan. It may not exist yet:
//     the first start creates it.
//  4. Missing: none of these; folder is the one beside the program, and missingText() says where
//     the program looked and how to make a data folder.
struct DataLocation {
    enum class Kind { Given, BesideProgram, UserHome, Missing };
    Kind kind = Kind::Missing;
    QString folder;

    QString missingText() const;
};

// PROGRAMFOLDER is the folder of the running program file; GIVEN is empty when no folder was named.
DataLocation locateDataFolder(const QString &programFolder, const QString &given);

// $XDG_DATA_HOME/korvan; ~/.local/share/korvan when XDG_DATA_HOME is unset, empty or relative.
QString userDataFolder();

// A program file in PREFIX/bin beside a PREFIX/share/korvan folder.
bool isInstalledProgram(const QString &programFolder);

// The QSL manager list of Debian's cqrlog-data package.
inline const QString kManagerListOfCqrlog = QStringLiteral("/usr/share/cqrlog/ctyfiles/qslmgr.csv");

} // namespace korvan
