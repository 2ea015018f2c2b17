/*
 * Builds the message for a failed export write from the file's mount point, its device when one is
 * known, and the written and total record counts.
 */
#include "ExportFailure.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

namespace korvan {

QString exportWriteFailureText(const QString &file, qint64 written, qint64 total, int error)
{
    const QStorageInfo storage(QFileInfo(file).absolutePath());
    QString disk = QDir::toNativeSeparators(storage.rootPath());
    if (const QString device = QString::fromLocal8Bit(storage.device()); !device.isEmpty())
        disk += QStringLiteral(" (%1)").arg(device);
    const QString counts = QStringLiteral("%1 of %2 records were written to \"%3\"").arg(written).arg(total).arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    // EDQUOT (a user's quota used up) is reported as a full disk too; every other errno gets the
    // system's own text.
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("The disk %1 is full: %2").arg(disk, counts);
    return QStringLiteral("Writing to the disk %1 failed (%2): %3").arg(disk, QString::fromLocal8Bit(std::strerror(error)), counts);
}

} // namespace korvan
