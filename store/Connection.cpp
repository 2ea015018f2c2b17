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

QString fileInFolder(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    const QString exact = dir.filePath(fileName);
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries)
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return exact;
}

QString Connection::filePath(const QString &fileName) const
{
    return fileInFolder(m_path, fileName);
}

} // namespace korvan
