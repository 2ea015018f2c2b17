#pragma once

#include <QByteArray>
#include <QString>

namespace korvan {

// Writes BYTES as the whole content of the file at PATH, which holds a secret: no other user can
// read it at any moment. The bytes go to a temporary file in the same folder that is created
// readable and writable by its owner only (mode 0600 from the first byte), are flushed to disk,
// and the temporary file is then renamed over PATH. A reader therefore sees the old file or the
// complete new one, never a part, and never a copy open to others. Throws StoreError on failure;
// the temporary file is removed then and PATH stays as it was.
void writeSecretFile(const QString &path, const QByteArray &bytes);

} // namespace korvan
