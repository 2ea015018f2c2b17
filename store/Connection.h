#pragma once

#include "Settings.h"

#include <QString>

namespace korvan {

// The path of the file FILENAME in FOLDER. Names are compared without regard to letter case, as
// the files may come from a server that spells them otherwise: when no file has the exact name,
// a file whose name differs only in case is taken. The exact path when there is none.
QString fileInFolder(const QString &folder, const QString &fileName);

// A local table-engine connection: a data folder and the settings kept there. Connecting checks
// that the folder exists and reads its "korvan.ini"; the cursors open their table files through it.
// Errors of a connection carry the engine's text alone.
class Connection {
public:
    explicit Connection(QString name) : m_name(std::move(name)) {}
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const QString &name() const { return m_name; }
    void setConnectPath(const QString &path) { m_path = path; }
    const QString &connectPath() const { return m_path; }

    void connect();
    void disconnect() { m_connected = false; }
    bool isConnected() const { return m_connected; }

    // The settings read at connect (defaults before).
    const Settings &settings() const { return m_settings; }
    // The full path of FILENAME in the data folder (see fileInFolder).
    QString filePath(const QString &fileName) const;

private:
    QString m_name;
    QString m_path;
    bool m_connected = false;
    Settings m_settings;
};

} // namespace korvan
