#include "Settings.h"

#include "SecretFile.h"
#include "StoreError.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace korvan {

namespace {

// The settings as QSettings writes an INI file, composed in a folder only this user can enter
// (mode 0700) and read back as bytes: the file itself is then written by writeSecretFile.
QByteArray iniBytes(const Settings &s)
{
    QTemporaryDir privateDir;
    if (!privateDir.isValid())
        throw StoreError(QStringLiteral("Cannot write the settings: no private temporary folder"));
    const QString path = privateDir.filePath(Settings::fileName());
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue("table/password", s.tablePassword);
        ini.setValue("update/host", s.updateHost);
        ini.setValue("update/port", s.updatePort);
        ini.setValue("update/user", s.updateUser);
        ini.setValue("update/password", s.updatePassword);
        ini.setValue("update/tls", s.updateTls);
        ini.setValue("update/cafile", s.updateCaFile);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw StoreError(QStringLiteral("Cannot write the settings"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(QStringLiteral("Cannot write the settings: %1").arg(file.errorString()));
    return file.readAll();
}

} // namespace

Settings Settings::load(const QString &dataFolder)
{
    Settings s;
    if (!QDir(dataFolder).exists())
        return s;
    const QString path = QDir(dataFolder).filePath(fileName());
    bool missing = false;
    {
        QSettings ini(path, QSettings::IniFormat);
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
        text("update/tls", s.updateTls);
        text("update/cafile", s.updateCaFile);
        if (ini.contains("update/port")) {
            bool ok = false;
            const int port = ini.value("update/port").toInt(&ok);
            if (ok && port > 0 && port < 65536)
                s.updatePort = port;
        } else {
            missing = true;
        }
    }
    s.updateTls = s.updateTls.trimmed().toLower();
    if (s.updateTls != u"try" && s.updateTls != u"off")
        s.updateTls = QStringLiteral("require");
    if (missing) {
        try {
            s.save(dataFolder);
        } catch (const StoreError &) {
            // A folder the program may not write: the values read and the defaults stay in use.
        }
    } else if (QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        // Written by another program, or by hand: close it to others from now on.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return s;
}

void Settings::save(const QString &dataFolder) const
{
    writeSecretFile(QDir(dataFolder).filePath(fileName()), iniBytes(*this));
}

} // namespace korvan
