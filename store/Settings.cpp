#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace korvan {

namespace {

void restrictToOwner(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

Settings Settings::load(const QString &dataFolder)
{
    Settings s;
    if (!QDir(dataFolder).exists())
        return s;
    const QString path = QDir(dataFolder).filePath(fileName());
    const bool existed = QFile::exists(path);
    QSettings ini(path, QSettings::IniFormat);
    bool missing = false;
    auto text = [&](const char *key, QString &value) {
        if (ini.contains(key))
            value = ini.value(key).toString();
        else
            missing = true;
    };
    text("table/password", s.tablePassword);
    text("update/host", s.updateHost);
    text("update/user", s.updateUser);
    text("update/password", s.updatePassword);
    if (ini.contains("update/port")) {
        bool ok = false;
        const int port = ini.value("update/port").toInt(&ok);
        if (ok && port > 0 && port < 65536)
            s.updatePort = port;
    } else {
        missing = true;
    }
    // Optional: a file without it is not rewritten.
    s.firstStartList = ini.value("start/list", s.firstStartList).toString();
    s.followUdp = ini.value("follow/udp").toString().trimmed();
    s.followGroup = ini.value("follow/group").toString().trimmed();
    if (missing)
        s.save(dataFolder);
    else if (!existed)
        restrictToOwner(path);
    return s;
}

void Settings::save(const QString &dataFolder) const
{
    const QString path = QDir(dataFolder).filePath(fileName());
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue("table/password", tablePassword);
        ini.setValue("update/host", updateHost);
        ini.setValue("update/port", updatePort);
        ini.setValue("update/user", updateUser);
        ini.setValue("update/password", updatePassword);
        ini.setValue("start/list", firstStartList);
        if (!followUdp.isEmpty())
            ini.setValue("follow/udp", followUdp);
        if (!followGroup.isEmpty())
            ini.setValue("follow/group", followGroup);
        ini.sync();
    }
    restrictToOwner(path);
}

} // namespace korvan
