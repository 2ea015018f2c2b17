#include "DataFolder.h"

#include "Connection.h"
#include "CountTable.h"
#include "DateText.h"
#include "DbfTable.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "StoreError.h"
#include "TableDef.h"
#include "Text8.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace korvan {

namespace {

// One line of a separated list; a field in double quotes may hold the separator ("" is a quote).
QStringList splitLine(const QString &line, QChar separator)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
                field.append(c);
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field.append(c);
            }
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == separator) {
            fields.append(field);
            field.clear();
        } else {
            field.append(c);
        }
    }
    fields.append(field);
    return fields;
}

QString quoteField(const QString &value, QChar separator)
{
    if (!value.contains(separator) && !value.contains(u'"') && !value.startsWith(u' '))
        return value;
    return u'"' + QString(value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QString importDate(const QString &text)
{
    static const QRegularExpression month(QStringLiteral("^(\\d{4})-(\\d{1,2})$"));
    static const QRegularExpression day(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const QString t = text.trimmed();
    if (const auto m = month.match(t); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), 1);
        return d.isValid() ? dateText(d) : t;
    }
    if (const auto m = day.match(t); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        return d.isValid() ? dateText(d) : t;
    }
    return text;
}

bool isHeader(const QStringList &fields)
{
    static const QStringList names{QStringLiteral("CALL"), QStringLiteral("CALLSIGN"), QStringLiteral("RUFZEICHEN")};
    return names.contains(fields.value(0).trimmed().toUpper());
}

} // namespace

void createDataFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw StoreError(QStringLiteral("Cannot create the data folder \"%1\"").arg(folder));
    const QDir dir(folder);
    for (const TableDef *def : {&managerTableDef(), &settingsTableDef(), &exportTableDef()}) {
        const QString existing = fileInFolder(folder, def->fileName); // in any spelling
        if (QFileInfo::exists(existing))
            throw StoreError(QStringLiteral("The table file \"%1\" exists already").arg(existing));
    }
    const Settings settings = Settings::load(folder); // writes korvan.ini with the defaults
    createTableFile(dir.filePath(managerTableDef().fileName), managerTableDef(), settings.tablePassword);
    createTableFile(dir.filePath(settingsTableDef().fileName), settingsTableDef(), QString());
    DbfTable::create(dir.filePath(exportTableDef().fileName));
}

ImportReport importList(const QString &folder, const QString &listFile)
{
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw StoreError(QStringLiteral("Cannot read \"%1\": %2").arg(listFile, file.errorString()));
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);

    const TableDef &def = managerTableDef();
    const Settings settings = Settings::load(folder);
    SqliteDb db;
    db.open(fileInFolder(folder, def.fileName), def.encrypted, settings.tablePassword, def.fileName);
    db.exec("PRAGMA cache_size = -32768");

    ImportReport report;
    Transaction transaction(db);
    {
        // Loading a large list with the indexes in place costs a B-tree update per index and row;
        // building them afterwards is one sort each.
        for (const IndexDef &index : def.indexes)
            db.exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(index.name).toUtf8().constData());
        dropCountTable(db, def); // no trigger per row; the count is set once at the end
        const std::string insert = "INSERT INTO mgr (RUFZEICHEN, MANAGER, HINWEIS, \"date\") VALUES (?, ?, ?, ?)";
        QChar separator;
        int lineNo = 0;
        bool headerChecked = false;
        while (!in.atEnd()) {
            const QString line = in.readLine();
            ++lineNo;
            if (line.trimmed().isEmpty())
                continue;
            if (separator.isNull())
                separator = line.contains(u';') ? u';' : line.contains(u',') ? u',' : u'\t';
            const QStringList fields = splitLine(line, separator);
            // Only the first line that holds anything may be a header naming the columns.
            const bool first = !headerChecked;
            headerChecked = true;
            if (first && isHeader(fields))
                continue;
            if (fields.size() < 2) {
                report.skipped.append(QStringLiteral("line %1: too few fields").arg(lineNo));
                continue;
            }
            // Three fields are call, manager and note, unless the third is a date (CALL;MANAGER;YYYY-MM).
            static const QRegularExpression isoDate(QStringLiteral("^\\s*\\d{4}-\\d{1,2}(-\\d{1,2})?\\s*$"));
            const bool thirdIsDate = fields.size() == 3 && isoDate.match(fields.at(2)).hasMatch();
            const QString values[4] = {fields.at(0).toUpper(), fields.at(1).toUpper(), thirdIsDate ? QString() : fields.value(2),
                                       importDate(thirdIsDate ? fields.at(2) : fields.value(3))};
            bool fits = true;
            for (const QString &v : values)
                fits = fits && to8Bit(v) == v;
            if (!fits) {
                report.skipped.append(QStringLiteral("line %1: text that 8-bit fields cannot hold").arg(lineNo));
                continue;
            }
            Query q(db, insert);
            q.bindText(fitField(values[0], 15)).bindText(fitField(values[1], 15)).bindText(fitField(values[2], 25));
            q.bindText(fitField(values[3], 10));
            q.step();
            ++report.imported;
        }
        for (const IndexDef &index : def.indexes)
            db.exec(def.createIndexSql(index).toUtf8().constData());
        createCountTable(db, def);
    }
    transaction.commit();
    return report;
}

void dumpList(const QString &folder, QTextStream &out)
{
    const TableDef &def = managerTableDef();
    const Settings settings = Settings::load(folder);
    SqliteDb db;
    db.open(fileInFolder(folder, def.fileName), def.encrypted, settings.tablePassword, def.fileName);
    out << "CALL;MANAGER;NOTE;DATE\n";
    Query q(db, "SELECT RUFZEICHEN, MANAGER, HINWEIS, \"date\" FROM mgr ORDER BY rowid");
    while (q.step()) {
        for (int i = 0; i < 4; ++i) {
            if (i)
                out << ';';
            out << quoteField(q.column(i, FieldType::Text).toString(), u';');
        }
        out << '\n';
    }
}

} // namespace korvan
