#include "DbfReadback.h"

#include "TestData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace korvan::test {

DbfContents readDbf(const QString &path)
{
    DbfContents c;
    QProcess p;
    p.start(systemPython(), {QStringLiteral(KORVAN_TEST_DIR "/support/read_dbf.py"), path});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        c.error = QStringLiteral("read_dbf.py did not finish");
        return c;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        c.error = QString::fromUtf8(p.readAllStandardError());
        return c;
    }
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    c.headerRecords = o.value("header_records").toInt();
    c.date = QDate::fromString(o.value("date").toString(), Qt::ISODate);
    c.languageDriver = o.value("language_driver").toInt();
    c.encoding = o.value("encoding").toString();
    c.headerLength = o.value("header_length").toInt();
    c.recordLength = o.value("record_length").toInt();
    c.fileSize = qint64(o.value("file_size").toDouble());
    c.deleted = o.value("deleted").toInt();
    for (const QJsonValue &f : o.value("fields").toArray()) {
        const QJsonObject fo = f.toObject();
        c.fields.append({fo.value("name").toString(), fo.value("type").toString(), fo.value("length").toInt()});
    }
    for (const QJsonValue &r : o.value("rows").toArray()) {
        QVariantMap row;
        const QJsonObject ro = r.toObject();
        for (auto it = ro.begin(); it != ro.end(); ++it) {
            const auto type = std::find_if(c.fields.cbegin(), c.fields.cend(), [&](const DbfField &f) { return f.name == it.key(); });
            if (it.value().isNull())
                row.insert(it.key(), QVariant());
            else if (type != c.fields.cend() && type->type == u"D")
                row.insert(it.key(), QDate::fromString(it.value().toString(), Qt::ISODate));
            else
                row.insert(it.key(), it.value().toVariant());
        }
        c.rows.append(row);
    }
    c.ok = true;
    return c;
}

} // namespace korvan::test
