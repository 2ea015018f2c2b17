#pragma once

#include <QString>

namespace korvan {

// The program's secrets and the update server's address, kept in "korvan.ini" in the data folder.
// A missing file (or key) is written with the defaults, readable by its owner only. Values are
// never logged or shown.
struct Settings {
    QString tablePassword = QStringLiteral("wolkenfedern");
    QString updateHost = QStringLiteral("update.example.org");
    int updatePort = 21;
    QString updateUser = QStringLiteral("korvan");
    QString updatePassword = QStringLiteral("Quendel318farnkrautseen!");
    // The QSL manager list an installed copy reads into the user's new data folder at its first start.
    QString firstStartList = QStringLiteral("/usr/share/cqrlog/ctyfiles/qslmgr.csv");
    // [follow]: the UDP port on which the window follows the DX call of the station's weak-signal
    // program ("2237" by convention), and a multicast group to join there. Empty means off. Both are
    // optional: a file without them is not rewritten, and save() writes them only when set.
    QString followUdp;
    QString followGroup;

    static QString fileName() { return QStringLiteral("korvan.ini"); }

    // Reads DATAFOLDER/korvan.ini; writes the missing keys with their defaults when the folder
    // exists. A file that cannot be written leaves the defaults in use. A file that is there but
    // is no settings file (binary data, not the settings format, none of the keys, a port that is
    // no number) throws StoreError naming the file and why, and is left untouched.
    static Settings load(const QString &dataFolder);
    // Writes every value (used by tests and the data tool); mode 0600.
    void save(const QString &dataFolder) const;
};

} // namespace korvan
