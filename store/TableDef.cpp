/*
 * Holds the table schemas and derives from them the index lookup, the CREATE INDEX text and the
 * fields a cursor shows. The three definitions are function-local statics, built on first use and
 * shared read-only afterwards.
 */
#include "TableDef.h"

namespace korvan {

// Case-insensitive; returns the first match, or nullptr when no index has the name.
const IndexDef *TableDef::index(const QString &name) const
{
    for (const IndexDef &i : indexes)
        if (i.name.compare(name, Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// COMB gives CREATE INDEX "COMB" ON "mgr" ("RUFZEICHEN", "MANAGER", "HINWEIS", "date").
// ensureIndexes compares this text with the stored one, so any change to its spelling rebuilds
// every existing index at the next check.
QString TableDef::createIndexSql(const IndexDef &index) const
{
    QStringList columns;
    for (const QString &c : index.orderColumns())
        columns.append(QStringLiteral("\"%1\"").arg(c));
    return QStringLiteral("CREATE INDEX \"%1\" ON \"%2\" (%3)").arg(index.name, sqlTable, columns.join(QStringLiteral(", ")));
}

QList<FieldDef> TableDef::visibleFields() const
{
    // Returns copies, in file order.
    QList<FieldDef> out;
    for (const FieldDef &f : fields)
        if (!f.hidden)
            out.append(f);
    return out;
}

const TableDef &managerTableDef()
{
    // Encrypted, with the hidden OK column first. The record count is kept in mgrcount.
    static const TableDef def{
        QStringLiteral("Mgr.ADT"),
        QStringLiteral("mgr"),
        true,
        {
            {QStringLiteral("OK"), FieldType::Text, 1, true},
            {QStringLiteral("RUFZEICHEN"), FieldType::Text, 15, false},
            {QStringLiteral("MANAGER"), FieldType::Text, 15, false},
            {QStringLiteral("HINWEIS"), FieldType::Text, 25, false},
            {QStringLiteral("date"), FieldType::Text, 10, false},
        },
        {
            {QStringLiteral("RUFZEICHEN"), {QStringLiteral("RUFZEICHEN")}},
            {QStringLiteral("MANAGER"), {QStringLiteral("MANAGER")}},
            {QStringLiteral("COMB"), {QStringLiteral("RUFZEICHEN"), QStringLiteral("MANAGER"), QStringLiteral("HINWEIS")},
             {QStringLiteral("date")}},
            // The note and the date ride along so that the right grid reads the index alone.
            {QStringLiteral("REVCOM"), {QStringLiteral("MANAGER"), QStringLiteral("RUFZEICHEN")},
             {QStringLiteral("HINWEIS"), QStringLiteral("date")}},
        },
        QStringLiteral("mgrcount"),
    };
    return def;
}

const TableDef &settingsTableDef()
{
    // Unencrypted, with no indexes and no count table.
    static const TableDef def{
        QStringLiteral("SET.ADT"),
        QStringLiteral("settings"),
        false,
        {
            {QStringLiteral("Text1"), FieldType::Text, 50, false},
            {QStringLiteral("Text2"), FieldType::Text, 50, false},
            {QStringLiteral("Logisch1"), FieldType::Boolean, 0, false},
            {QStringLiteral("Logisch2"), FieldType::Boolean, 0, false},
            {QStringLiteral("Logisch3"), FieldType::Boolean, 0, false},
            {QStringLiteral("Logisch4"), FieldType::Boolean, 0, false},
            {QStringLiteral("Text3"), FieldType::Text, 50, false},
            {QStringLiteral("Text4"), FieldType::Text, 50, false},
            {QStringLiteral("integer1"), FieldType::Integer, 0, false},
        },
        {},
    };
    return def;
}

const TableDef &exportTableDef()
{
    // Shares the table name mgr with the manager table. Its DATUM field is the only Date field
    // here, stored as INTEGER by createTableFile.
    static const TableDef def{
        QStringLiteral("mgr.dbf"),
        QStringLiteral("mgr"),
        false,
        {
            {QStringLiteral("RUFZEICHEN"), FieldType::Text, 12, false},
            {QStringLiteral("MANAGER"), FieldType::Text, 10, false},
            {QStringLiteral("HINWEIS"), FieldType::Text, 15, false},
            {QStringLiteral("DATUM"), FieldType::Date, 8, false},
        },
        {},
    };
    return def;
}

} // namespace korvan
