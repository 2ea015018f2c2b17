#pragma once

#include <QString>
#include <QTextStream>

// "korvan-data mend DIR": rewrites the call signs of DIR's manager table into the form the search
// looks for, in one transaction, and says how many changed. 0, or throws StoreError.
int runMendCommand(const QString &folder, QTextStream &out);
