#pragma once

#include <QString>

namespace korvan {

struct DataLocation;

// Makes the window's data folder ready before the connections open it.
//  - Missing: throws StoreError with the text that says where the program looked and how to make
//    a data folder.
//  - UserHome without any table file (the first start of an installed copy): creates the folder
//    with empty tables and fills it from the manager list its korvan.ini names (the cqrlog-data
//    list by default) when that file exists, while a progress window shows. The import runs on a
//    worker, so the window keeps being served; its failure throws StoreError and leaves the
//    tables empty.
//  - Otherwise: nothing; a missing folder or table is reported when the connections open.
class FirstStart {
public:
    static void prepare(const DataLocation &location);

    // Whether FOLDER holds none of the three table files, in any spelling.
    static bool lacksEveryTable(const QString &folder);
};

} // namespace korvan
