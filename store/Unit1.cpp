#include "Unit1.h"

#include <QCoreApplication>
#include <QDir>

Tdm *dm = nullptr;
QString LastSearchText;

using namespace korvan;

Tdm::Tdm(QObject *parent)
    : QObject(parent),
      mgr1t(QStringLiteral("mgr1t"), managerTableDef(), QStringLiteral("COMB"), &mgr1c),
      mgr2t(QStringLiteral("mgr2t"), managerTableDef(), QStringLiteral("RUFZEICHEN"), &mgr2c),
      mgr3t(QStringLiteral("mgr3t"), managerTableDef(), QStringLiteral("REVCOM"), &mgr3c),
      settingstable(QStringLiteral("settingstable"), settingsTableDef(), QString(), &settingsconnection),
      mgrexporttable(QStringLiteral("mgrexporttable"), exportTableDef(), &mgrexportconnection)
{
    dm = this;
    mgr2t.afterScroll = [this](Cursor &c) { mgr2tAfterScroll(c); };
    mgr1t.afterScroll = [this](Cursor &c) { mgr1tAfterScroll(c); };
    mgr3t.setMasterLink(&mgr1t, QStringLiteral("manager"));
}

Tdm::~Tdm()
{
    mgr3t.close();
    mgr2t.close();
    mgr1t.close();
    settingstable.close();
    mgrexporttable.close();
    if (dm == this)
        dm = nullptr;
    LastSearchText.clear();
}

void Tdm::mgr2tAfterScroll(Cursor &dataSet)
{
    // Whether the table has records is what the search cursor, which just moved over the whole
    // table, found: it stands on a record unless the table is empty.
    if (!dataSet.isEmpty())
        mgr1t.GotoCurrent(mgr2t);
}

void Tdm::mgr1tAfterScroll(Cursor &)
{
    if (fillEditFields)
        fillEditFields();
}

QList<Connection *> Tdm::connections()
{
    return {&mgr1c, &mgr2c, &mgr3c, &settingsconnection, &mgrexportconnection};
}

namespace korvan {

QString givenDataFolder;
QString testDataFolderOverride;

DataLocation programDataLocation()
{
    if (!testDataFolderOverride.isEmpty())
        return {DataLocation::Kind::Given, testDataFolderOverride};
    return locateDataFolder(QCoreApplication::applicationDirPath(), givenDataFolder);
}

QString programDataFolder()
{
    return programDataLocation().folder;
}

bool quickSearch(Tdm &module, const QString &text)
{
    module.mgr2t.FindNearest(text);
    LastSearchText = text;
    return module.mgr2t.FindKey(text);
}

} // namespace korvan
