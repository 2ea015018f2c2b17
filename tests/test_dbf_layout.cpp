// The export writes only into a "mgr.dbf" of its own layout: a file with another field type,
// width or decimals, another record length, a foreign header or a count beyond its records is
// refused with an error that names the difference, and is left byte for byte as it was. Files are
// made with shapelib and patched; dbfread reads what the export wrote.

#include "Connection.h"
#include "DbfReadback.h"
#include "DbfTable.h"
#include "StoreError.h"
#include "TableDef.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <shapefil.h>

#include <cstring>
#include <functional>

using namespace korvan;

namespace {

// One dBase column as shapelib takes it: name, type letter, width and decimals.
struct Field {
    const char *name;
    char type;
    int width;
    int decimals;
};

// The layout the export writes: 12 + 10 + 15 + 8 = 45 field bytes plus the deletion flag make the
// record length of 46 named in the errors below.
const QList<Field> kExport = {{"RUFZEICHEN", 'C', 12, 0}, {"MANAGER", 'C', 10, 0}, {"HINWEIS", 'C', 15, 0}, {"DATUM", 'D', 8, 0}};

// A dBase file with FIELDS and three records, made by shapelib.
QByteArray dbfWith(const QList<Field> &fields)
{
    // The file is made in a temporary folder that is removed on return, so only its bytes survive,
    // or an empty array if it could not be read.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("x.dbf"));
    DBFHandle h = DBFCreateEx(path.constData(), "LDID/87");
    for (const Field &f : fields)
        DBFAddNativeFieldType(h, f.name, f.type, f.width, f.decimals);
    // Each of the three records gets "OLD" in every text field and a fixed date in every 'D'
    // field.
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < fields.size(); ++i)
            DBFWriteAttributeDirectly(h, r, i, const_cast<char *>(fields[i].type == 'D' ? "20240109" : "OLD"));
    }
    DBFClose(h);
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the field of the given name in the export layout and keeps the order; an unknown name
// returns the layout unchanged.
QList<Field> exportWith(const char *name, char type, int width, int decimals)
{
    QList<Field> out = kExport;
    for (Field &f : out) {
        if (std::strcmp(f.name, name) == 0)
            f = {name, type, width, decimals};
    }
    return out;
}

QByteArray patched(QByteArray bytes, int at, QByteArray with)
{
    // Overwrites as many bytes as WITH holds at offset AT, so the file keeps its length.
    bytes.replace(at, with.size(), with);
    return bytes;
}

// dBase header numbers are little-endian: le16(65325), i.e. 0xFF2D, gives the bytes 0x2D then
// 0xFF.
QByteArray le16(int v) { return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff); }
QByteArray le32(quint32 v) { return le16(int(v & 0xffff)) + le16(int(v >> 16)); }

struct ToolRun {
    int status;
    QString err;
};

// Runs the built tool with "export" on the folder and waits up to 60 seconds; a run that does not
// end normally is reported as status -1.
ToolRun exportTool(const QString &folder)
{
    QProcess p;
    p.start(QStringLiteral(KORVAN_TOOL_PATH), {"export", folder});
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Header offsets patched below: byte 0 is the version, 4 the 32-bit record count, 8 the header
// length and 10 the record length. The header case gives 32 * 5 + 1 + 64 = 225 bytes, where four
// fields take 32 + 4 * 32 + 1 = 161.
TEST(DbfLayout, AForeignOrDamagedHeaderIsRefusedAndLeftAsItWas)
{
    const QByteArray good = dbfWith(kExport);
    const struct {
        const char *what;
        QByteArray file;
        QString named; // in the error
    } cases[] = {
        {"record length 65,325 claiming 2^31 records", patched(patched(good, 10, le16(65325)), 4, le32(0x80000000u)),
         "record length of 65325 where its fields make 46"},
        {"a wider note", dbfWith(exportWith("HINWEIS", 'C', 20, 0)), "the field HINWEIS is C 20.0 where the export writes C 15.0"},
        {"a date kept as text", dbfWith(exportWith("DATUM", 'C', 8, 0)), "the field DATUM is C 8.0 where the export writes D 8.0"},
        {"a number for the manager", dbfWith(exportWith("MANAGER", 'N', 10, 2)), "the field MANAGER is N 10.2"},
        {"a field missing", dbfWith(kExport.mid(0, 3)), "no field DATUM"},
        {"a dBase IV header with memo", patched(good, 0, QByteArray(1, char(0x8B))), "foreign header (version byte 0x8b)"},
        {"a header length that does not fit the fields", patched(good, 8, le16(32 * 5 + 1 + 64)), "a header of 225 bytes for 4 fields"},
        {"more records counted than held", patched(good, 4, le32(1000)), "counts 1000 records where the file holds 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new data folder for each case keeps one case's file from reaching the next.
        const korvan::test::TempDataFolder data({{"NEW1", "N1", "", ""}});
        const QString path = data.file("mgr.dbf");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.file);
        }
        Connection connection(QStringLiteral("mgrexportconnection"));
        connection.setConnectPath(data.path());
        // Emptying and opening must both refuse with the same named difference and leave the file
        // unchanged.
        for (const bool empty : {true, false}) {
            DbfTable table(QStringLiteral("mgrexporttable"), exportTableDef(), &connection);
            QString error;
            try {
                if (empty)
                    table.emptyTable();
                else
                    table.open();
            } catch (const StoreError &e) {
                error = e.message();
            }
            EXPECT_TRUE(error.startsWith("mgrexporttable: mgr.dbf has ")) << error.toStdString();
            EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
            EXPECT_EQ(readFile(path), c.file);
        }
        const ToolRun run = exportTool(data.path());
        // The tool reports a refused file with exit status 3 and writes the difference to standard
        // error.
        EXPECT_EQ(run.status, 3);
        EXPECT_TRUE(run.err.contains(c.named)) << run.err.toStdString();
        EXPECT_EQ(readFile(path), c.file);
    }
}

// Files of the export's own layout are written into: one made by another program with an extra
// field included; dbfread reads every record.
TEST(DbfLayout, TheExportLayoutIsWrittenIntoWhoeverMadeIt)
{
    QList<Field> extra = kExport;
    // An extra field after the export's own four must not stop the export from writing into the
    // file.
    extra.append({"QSL", 'C', 3, 0});
    for (const QByteArray &file : {dbfWith(kExport), dbfWith(extra)}) {
        const korvan::test::TempDataFolder data({{"NEW1", "N1", "note", ""}, {"NEW2", "N1", "", ""}});
        {
            QFile f(data.file("mgr.dbf"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(file);
        }
        const ToolRun run = exportTool(data.path());
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        const korvan::test::DbfContents c = korvan::test::readDbf(data.file("mgr.dbf"));
        ASSERT_TRUE(c.ok) << c.error.toStdString();
        ASSERT_EQ(c.rows.size(), 2);
        EXPECT_EQ(c.headerRecords, 2);
        EXPECT_EQ(c.rows[0].value("RUFZEICHEN").toString(), "NEW1");
        EXPECT_EQ(c.rows[0].value("HINWEIS").toString(), "note");
        // The two files are told apart by size: the one made with the export layout alone has four
        // fields, the other five.
        EXPECT_EQ(c.fields.size(), file.size() == dbfWith(kExport).size() ? 4 : 5);
    }
}

int main(int argc, char **argv)
{
    // The application object is created before the tests run, so the Qt file and process calls in
    // them have one.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
