#pragma once

#include <QString>
#include <QStringList>

namespace korvan {

struct AdifImportReport {
    int qsos = 0;         // QSOs read whole
    int imported = 0;     // records stored
    int known = 0;        // QSOs whose (call, manager) the table or an earlier QSO already holds
    int notACall = 0;     // QSL_VIA that is no call sign: DIRECT, BUREAU, LOTW, empty ...
    int withoutVia = 0;   // QSOs without QSL_VIA
    int unusable = 0;     // QSOs with a manager but no usable CALL (each also a problem)
    QStringList problems; // "FILE:LINE: reason", each a QSO or tag not stored

    // 0 all stored, 1 some QSOs or tags skipped, 3 nothing could be imported.
    int exitCode() const;
};

// True for an ADIF log: named .adi or .adif, or starting with "<", or holding "<EOH>" near its start.
bool isAdifFile(const QString &path);

// Stores the QSL managers of an ADIF log in FOLDER's manager table: every QSO with a CALL and a
// QSL_VIA that is a call sign (a leading "VIA " dropped) becomes a record of the call in its stored
// form, the manager in upper case and the QSO_DATE as a date text. A (call, manager) pair already
// stored is not stored again; a pair heard in several QSOs is stored once, with the latest date.
// One transaction: a fatal error leaves the table as it was. Throws StoreError when the log or
// the table cannot be opened.
AdifImportReport importAdif(const QString &folder, const QString &logFile);

} // namespace korvan
