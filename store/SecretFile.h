#pragma once

#include <QByteArray>
#include <QString>

namespace korvan {

// Writes BYTES as the whole content of the file PATH, readable and writable by its owner alone
// from the first byte: a temporary file in the same folder created with mode 0600, written,
// flushed to disk (fsync) and renamed over PATH, so PATH is never seen half written or with a
// wider mode. Throws StoreError when any step fails (the temporary file is then removed).
void writeSecretFile(const QString &path, const QByteArray &bytes);

} // namespace korvan
