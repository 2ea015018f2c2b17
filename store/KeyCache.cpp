#include "KeyCache.h"

#include "SecretFile.h"
#include "StoreError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace korvan {

namespace {

constexpr char kMagic[] = "korvan-key 1";

// The tag of a salt and a password: the salt itself and a salted hash of the password.
QByteArray tagOf(const QByteArray &salt, const QByteArray &password)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("korvan table key"));
    hash.addData(salt);
    hash.addData(password);
    return salt.toHex() + ' ' + hash.result().toHex();
}

} // namespace

QString keyCacheFileName()
{
    return QStringLiteral("korvan-key.cache");
}

QByteArray cachedTableKey(const QString &folder, const QByteArray &salt, const QByteArray &password)
{
    QFile file(QDir(folder).filePath(keyCacheFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = file.read(512).trimmed().split(' ');
    // "korvan-key 1 <salt> <password hash> <key>"
    if (words.size() != 5 || words.at(0) + ' ' + words.at(1) != kMagic
        || words.at(2) + ' ' + words.at(3) != tagOf(salt, password))
        return {};
    return QByteArray::fromHex(words.at(4));
}

void storeTableKey(const QString &folder, const QByteArray &salt, const QByteArray &password, const QByteArray &key)
{
    try {
        writeSecretFile(QDir(folder).filePath(keyCacheFileName()),
                        QByteArray(kMagic) + ' ' + tagOf(salt, password) + ' ' + key.toHex() + '\n');
    } catch (const StoreError &) {
        // A folder the program may not write to: the key is derived again next time.
    }
}

} // namespace korvan
