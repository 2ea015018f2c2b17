#include "Connection.h"

#include "StoreError.h"

#include <QDir>
#include <QFileInfo>

namespace korvan {

void Connection::connect()
{
    if (m_connected)
        return;
    const QFileInfo folder(m_path);
    if (m_path.isEmpty() || !folder.isDir())
        throw StoreError(QStringLiteral("The data folder \"%1\" does not exist").arg(QDir::toNativeSeparators(m_path)));
    m_settings = Settings::load(m_path);
    m_connected = true;
}

QString Connection::filePath(const QString &fileName) const
{
    return QDir(m_path).filePath(fileName);
}

} // namespace korvan
