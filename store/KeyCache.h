#pragma once

#include <QByteArray>
#include <QString>

namespace korvan {

// The derived table key kept in a file of its own in the data folder ("korvan-key.cache"), so a
// fresh start skips the key derivation. The file is readable by its owner alone from its first
// byte (writeSecretFile) and tagged with the table file's salt and a hash of the password: a
// new table or a changed password finds no key there. Never part of "korvan.ini".

// The name of the key cache file in a data folder.
QString keyCacheFileName();

// The key kept in FOLDER for a table with SALT and PASSWORD; empty when there is none that fits.
QByteArray cachedTableKey(const QString &folder, const QByteArray &salt, const QByteArray &password);

// Keeps KEY for SALT and PASSWORD in FOLDER. A folder that cannot be written is no error: the
// next start derives the key again.
void storeTableKey(const QString &folder, const QByteArray &salt, const QByteArray &password, const QByteArray &key);

} // namespace korvan
