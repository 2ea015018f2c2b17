/*
 * Loads and saves the program's settings as an INI file through QSettings. load refuses an
 * existing file that junkReason finds unusable, then reads each known key into a Settings that
 * starts with its defaults. When a required key is absent, load calls save so the file gains the
 * defaults. save writes every value and then limits the file to owner read and write.
 */
#include "Settings.h"

#include "StoreError.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringDecoder>

namespace korvan {

namespace {

void restrictToOwner(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Why the settings file at PATH is no settings file (empty when it is one, or when it is empty):
// bytes that are no text, a file QSettings cannot parse, none of the program's keys, or a port
// that is no port number.
QString junkReason(const QString &path, const QSettings &ini)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read: ") + file.errorString();
    const QByteArray bytes = file.readAll();
    // A file of only whitespace counts as usable, and load then fills it with the defaults.
    if (bytes.trimmed().isEmpty())
        return {};
    if (bytes.contains('\0'))
        return QStringLiteral("it holds binary data");
    // Decodes the whole content in one go, so hasError reports an invalid UTF-8 sequence anywhere
    // in the file.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return QStringLiteral("it is not UTF-8 text");
    if (ini.status() != QSettings::NoError)
        return QStringLiteral("it is not in the settings format");
    const QStringList keys = ini.allKeys();
    static const QStringList known{QStringLiteral("table/password"), QStringLiteral("update/host"), QStringLiteral("update/port"),
                                   QStringLiteral("update/user"),    QStringLiteral("update/password"), QStringLiteral("start/list"),
                                   QStringLiteral("follow/udp"),     QStringLiteral("follow/group")};
    // One known key is enough; a file holding only unrelated keys is rejected.
    bool any = false;
    for (const QString &key : known)
        any = any || keys.contains(key);
    if (!any)
        return QStringLiteral("it holds none of the settings [table] password, [update] host, port, user, password, [start] list, "
                              "[follow] udp, group");
    if (ini.contains("update/port")) {
        bool ok = false;
        const int port = ini.value("update/port").toInt(&ok);
        // Accepts 1 to 65535: 21 passes, while 0, 70000 or a word fails.
        if (!ok || port <= 0 || port >= 65536)
            return QStringLiteral("the port \"%1\" is no port number").arg(ini.value("update/port").toString());
    }
    return {};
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
    if (existed) {
        // A file that is no settings file is the user's to mend: never written over.
        if (const QString why = junkReason(path, ini); !why.isEmpty())
            throw StoreError(QStringLiteral("The settings file \"%1\" is not usable: %2. It is left as it is; correct it, or remove "
                                            "it to have it written anew with the defaults")
                                 .arg(QDir::toNativeSeparators(path), why));
    }
    // Set only by the required keys; start/list and the follow keys never trigger a rewrite.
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
        // A port that does not parse leaves the default; in an existing file junkReason has
        // already rejected such a port.
        if (ok)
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
        // Scoped so the QSettings object is destroyed, and its file written, before the
        // permissions are narrowed.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue("table/password", tablePassword);
        ini.setValue("update/host", updateHost);
        ini.setValue("update/port", updatePort);
        ini.setValue("update/user", updateUser);
        ini.setValue("update/password", updatePassword);
        ini.setValue("start/list", firstStartList);
        // The optional follow keys are written only when set, so an unset value adds no empty key.
        if (!followUdp.isEmpty())
            ini.setValue("follow/udp", followUdp);
        if (!followGroup.isEmpty())
            ini.setValue("follow/group", followGroup);
        ini.sync();
    }
    restrictToOwner(path);
}

} // namespace korvan
