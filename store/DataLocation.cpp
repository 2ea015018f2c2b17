/*
 * Chooses where the tables live: the folder named on the command line, a data folder beside the
 * program, or the per-user folder of an installed program, and words the message for when none
 * applies.
 */
#include "DataLocation.h"

#include <QDir>
#include <QFileInfo>

namespace korvan {

QString DataLocation::missingText() const
{
    // Native separators, so the message shows the path as the platform writes it.
    const QString folder = QDir::toNativeSeparators(this->folder);
    return QStringLiteral("No data folder: the program looked for \"%1\" beside the program file, and it does not exist. "
                          "Make one with \"korvan-data create %1\", fill it with \"korvan-data import %1 %2\", "
                          "or start the program with --data and a data folder of your own")
        .arg(folder, kManagerListOfCqrlog);
}

QString userDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("korvan")));
}

bool isInstalledProgram(const QString &programFolder)
{
    const QDir bin(programFolder);
    // Only the last path component is compared: for "/usr/bin" the test then looks for
    // "/usr/bin/../share/korvan".
    if (bin.dirName() != u"bin")
        return false;
    return QFileInfo(bin.filePath(QStringLiteral("../share/korvan"))).isDir();
}

DataLocation locateDataFolder(const QString &programFolder, const QString &given)
{
    // Made absolute against the current directory, e.g. "d2" from /home/u gives /home/u/d2;
    // whether it exists is not checked.
    if (!given.isEmpty())
        return {DataLocation::Kind::Given, QDir::cleanPath(QDir::current().absoluteFilePath(given))};
    const QString beside = QDir(programFolder).filePath(QStringLiteral("data"));
    if (QFileInfo(beside).isDir())
        return {DataLocation::Kind::BesideProgram, beside};
    if (isInstalledProgram(programFolder))
        return {DataLocation::Kind::UserHome, userDataFolder()};
    // Missing still carries the beside-the-program path, so missingText() can name it.
    return {DataLocation::Kind::Missing, beside};
}

} // namespace korvan
