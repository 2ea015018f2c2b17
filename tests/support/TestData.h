#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace korvan::test {

struct ManagerRow {
    QString call;
    QString manager;
    QString note;
    QString date;
};

// Writes ROWS into the manager table of FOLDER, in this order (record numbers 1, 2, ...).
void addManagers(const QString &folder, const QList<ManagerRow> &rows);

// A data folder in a temp folder with the manager and settings tables and "korvan.ini";
// the export table too when WITHEXPORT.
class TempDataFolder {
public:
    explicit TempDataFolder(const QList<ManagerRow> &rows = {}, bool withExport = true);
    QString path() const { return m_path; }
    QString file(const QString &name) const;
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Damages the table file at PATH the way a failing disk does: one bit flipped in every fourth
// page from the eighth on (pages of 1024 bytes), so the engine's page check refuses them.
void damagePages(const QString &path);

// The interpreter that loads Debian's Python modules (pyftpdlib, dbfread).
inline QString systemPython() { return QStringLiteral("/usr/bin/python3"); }

} // namespace korvan::test
