/*
 * Opens a candidate manager table read-only with the table password and runs a fixed series of
 * checks on it, stopping with a Failed exception at the first problem; managerTableProblem turns
 * that exception into its return value. The database handle and every statement sit in
 * unique_ptrs, so each early throw still closes them, and prepare and step turn any engine error
 * into Failed with the engine's message. The order matters: the key is applied and a first read
 * proves the file decrypts before the journal mode, quick check, fields, indexes and objects are
 * read. The count table is checked only after the scan of sqlite_master has found it.
 */
#include "ManagerTableCheck.h"

#include "TableDef.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <sqlcipher/sqlite3.h>

#include <memory>

namespace korvan {

namespace {

// Deleters for the unique_ptrs below, so a throw anywhere in check still closes the database and
// finalizes open statements.
struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The one exception of these checks; its reason becomes the text managerTableProblem returns.
class Failed {
public:
    explicit Failed(QString why) : reason(std::move(why)) {}
    QString reason;
};

QString engineText(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

Stmt prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        throw Failed(engineText(db));
    return Stmt(s);
}

// True for a row and false at the end of the rows; any other result code throws, so an engine
// error is never mistaken for the end of the rows.
bool step(sqlite3 *db, sqlite3_stmt *s)
{
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw Failed(engineText(db));
}

QString text(sqlite3_stmt *s, int column)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    // The byte count is passed so the whole value converts; a NULL column gives a null QString.
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(s, column)) : QString();
}

void bindText(sqlite3_stmt *s, int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the text, because utf8 is destroyed when this
    // function returns.
    sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The names PRAGMA lists for OBJECT (a table's fields, an index's columns), in order. OBJECT is
// a name of the schema, never a value from the file.
QStringList pragmaNames(sqlite3 *db, const char *pragma, const QString &object)
{
    const QByteArray sql = QByteArray("PRAGMA ") + pragma + "(\"" + object.toUtf8() + "\")";
    Stmt s = prepare(db, sql.constData());
    QStringList out;
    while (step(db, s.get()))
        out << text(s.get(), qstrcmp(pragma, "table_info") == 0 ? 1 : 2); // where each pragma puts the name
    return out;
}

// A trigger of the record count: after an insert (a delete) on mgr, it only changes the count.
bool isCountTrigger(const QString &name, const QString &sql)
{
    // Splits the SQL into lower-case identifiers, numbers and single other characters after
    // dropping the quote characters, so "mgr", [mgr] and `mgr` all become mgr. Example: UPDATE
    // mgrcount SET n = n + 1 gives update, mgrcount, set, n, =, n, +, 1.
    static const QRegularExpression tokenPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*|[0-9]+|\\S"));
    QStringList tokens;
    QString plain = sql;
    plain.remove(QRegularExpression(QStringLiteral("[\"`\\[\\]]")));
    for (auto it = tokenPattern.globalMatch(plain); it.hasNext();)
        tokens << it.next().captured().toLower();
    // Any name other than mgrcount_insert is treated as the delete trigger; check calls this only
    // for the two count trigger names.
    const QString event = name == u"mgrcount_insert" ? QStringLiteral("insert") : QStringLiteral("delete");
    // CREATE TRIGGER [IF NOT EXISTS] name [BEFORE|AFTER] event ON mgr [FOR EACH ROW] BEGIN ... END
    qsizetype i = 0;
    // Matches WORDS at position i and moves past them only on a match, so optional parts can be
    // tried without losing the place.
    auto take = [&](const QStringList &words) {
        if (tokens.mid(i, words.size()) != words)
            return false;
        i += words.size();
        return true;
    };
    if (!take({QStringLiteral("create"), QStringLiteral("trigger")}))
        return false;
    take({QStringLiteral("if"), QStringLiteral("not"), QStringLiteral("exists")});
    if (!take({name}))
        return false;
    take({QStringLiteral("after")}) || take({QStringLiteral("before")});
    if (!take({event, QStringLiteral("on"), QStringLiteral("mgr")}))
        return false;
    take({QStringLiteral("for"), QStringLiteral("each"), QStringLiteral("row")});
    // BEGIN must follow the header directly and END must be the last token; the loop below scans
    // only the tokens between them.
    if (tokens.value(i) != u"begin" || tokens.value(tokens.size() - 1) != u"end")
        return false;
    // The body only changes the count: it adds or takes one, or counts the records again.
    static const QStringList allowed = {
        QStringLiteral("update"), QStringLiteral("mgrcount"), QStringLiteral("set"),   QStringLiteral("n"),
        QStringLiteral("="),      QStringLiteral("+"),        QStringLiteral("-"),     QStringLiteral(";"),
        QStringLiteral("where"),  QStringLiteral("rowid"),    QStringLiteral("("),     QStringLiteral(")"),
        QStringLiteral("select"), QStringLiteral("count"),    QStringLiteral("*"),     QStringLiteral("from"),
        QStringLiteral("mgr")};
    // Every statement is "UPDATE mgrcount SET n = ...".
    static const QStringList statementHead = {QStringLiteral("update"), QStringLiteral("mgrcount"), QStringLiteral("set"),
                                              QStringLiteral("n"), QStringLiteral("=")};
    int statements = 0;
    bool atStart = true;
    // After the start and after each ";", the next tokens must be the statement head, which is
    // then skipped whole; any other token must be a number or an allowed word. Example: UPDATE
    // mgrcount SET n = n + 1; passes, while a DELETE or another table's name fails the trigger.
    for (qsizetype t = i + 1; t < tokens.size() - 1; ++t) {
        const QString &token = tokens.at(t);
        if (token == u";") {
            atStart = true;
            continue;
        }
        if (atStart) {
            if (tokens.mid(t, statementHead.size()) != statementHead)
                return false;
            ++statements;
            atStart = false;
            t += statementHead.size() - 1;
            continue;
        }
        bool number = false;
        token.toLongLong(&number);
        if (!number && !allowed.contains(token))
            return false;
    }
    // A body with no statement, such as BEGIN END or only semicolons, fails.
    return statements > 0;
}

// Passes when mgrcount has exactly the field n and one row whose integer n equals the records of
// mgr. For example, 1200 records with n = 1200 pass, while n = 1199 or two rows fail. A file
// without the table is not checked here.
void checkCountTable(sqlite3 *db, bool present)
{
    if (!present)
        return;
    if (pragmaNames(db, "table_info", QStringLiteral("mgrcount")) != QStringList{QStringLiteral("n")})
        throw Failed(QStringLiteral("the record count table has other fields"));
    Stmt rows = prepare(db, "SELECT (SELECT count(*) FROM mgrcount), (SELECT n FROM mgrcount), (SELECT count(*) FROM mgr)");
    // The three scalar subqueries always give one row. When mgrcount is empty, n comes back NULL,
    // and the type test catches that.
    step(db, rows.get());
    if (sqlite3_column_int64(rows.get(), 0) != 1 || sqlite3_column_type(rows.get(), 1) != SQLITE_INTEGER
        || sqlite3_column_int64(rows.get(), 1) != sqlite3_column_int64(rows.get(), 2))
        throw Failed(QStringLiteral("the record count does not match the records"));
}

void check(const QString &path, const QString &password)
{
    // Read-only. (Immutable would hide a file's write-ahead-log mode, which the check must see.)
    const QByteArray file = QFile::encodeName(path);
    sqlite3 *raw = nullptr;
    // The handle is wrapped before rc is tested, so it is closed on failure as well.
    const int rc = sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK)
        throw Failed(raw ? engineText(raw) : QStringLiteral("out of memory"));
    const QByteArray key = password.toUtf8();
    if (sqlite3_key(db.get(), key.constData(), int(key.size())) != SQLITE_OK)
        throw Failed(engineText(db.get()));
    try {
        // The first read is where a wrong key or a file that is no database shows up, as
        // SQLITE_NOTADB; the message then names both causes.
        Stmt s = prepare(db.get(), "SELECT count(*) FROM sqlite_master");
        step(db.get(), s.get());
    } catch (const Failed &f) {
        if (sqlite3_errcode(db.get()) == SQLITE_NOTADB)
            throw Failed(f.reason + QStringLiteral(": not a table of this program, or another table password"));
        throw;
    }
    {
        Stmt s = prepare(db.get(), "PRAGMA journal_mode");
        if (step(db.get(), s.get()) && text(s.get(), 0).compare(u"wal", Qt::CaseInsensitive) == 0)
            throw Failed(QStringLiteral("the table is in write-ahead-log mode"));
    }
    {
        Stmt s = prepare(db.get(), "PRAGMA quick_check");
        QStringList findings;
        while (step(db.get(), s.get()))
            findings << text(s.get(), 0);
        // quick_check returns the single row "ok" for a sound file; otherwise only its first
        // finding is reported.
        if (findings != QStringList{QStringLiteral("ok")})
            throw Failed(QStringLiteral("the quick check found: ") + findings.value(0));
    }

    const TableDef &def = managerTableDef();
    QStringList expected;
    for (const FieldDef &f : def.fields)
        expected << f.name;
    const QStringList fields = pragmaNames(db.get(), "table_info", def.sqlTable);
    // An empty field list means the table does not exist at all.
    if (fields.isEmpty())
        throw Failed(QStringLiteral("it holds no table \"%1\"").arg(def.sqlTable));
    if (fields != expected)
        throw Failed(QStringLiteral("the table \"%1\" has the fields %2 instead of %3")
                         .arg(def.sqlTable, fields.join(u", "), expected.join(u", ")));

    {
        // An ordinary table with record numbers, as every cursor's order relies on.
        Stmt s = prepare(db.get(), "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'mgr'");
        // Collapsed to single spaces and upper case so the prefix and WITHOUT ROWID tests ignore
        // layout and case.
        const QString sql = step(db.get(), s.get()) ? text(s.get(), 0).simplified().toUpper() : QString();
        if (!sql.startsWith(u"CREATE TABLE") || sql.contains(u"WITHOUT ROWID"))
            throw Failed(QStringLiteral("the table \"%1\" is not an ordinary table").arg(def.sqlTable));
    }
    for (const IndexDef &index : def.indexes) {
        Stmt s = prepare(db.get(), "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?");
        bindText(s.get(), 1, index.name);
        // The index must exist and belong to the manager table, not to some other table of the
        // same file.
        if (!step(db.get(), s.get()) || text(s.get(), 0) != def.sqlTable)
            throw Failed(QStringLiteral("the index %1 is missing").arg(index.name));
        const QStringList columns = pragmaNames(db.get(), "index_info", index.name);
        // Only the leading columns must equal the defined key, so further columns after the key
        // pass.
        if (columns.mid(0, index.columns.size()) != index.columns)
            throw Failed(QStringLiteral("the index %1 has the key %2").arg(index.name, columns.join(u';')));
    }

    bool countTable = false;
    Stmt objects = prepare(db.get(), "SELECT type, name, sql FROM sqlite_master WHERE type IN ('table', 'view', 'trigger')");
    while (step(db.get(), objects.get())) {
        const QString type = text(objects.get(), 0);
        const QString name = text(objects.get(), 1);
        if (type == u"view")
            throw Failed(QStringLiteral("it holds a view (%1)").arg(name));
        if (type == u"trigger" && !((name == u"mgrcount_insert" || name == u"mgrcount_delete") && isCountTrigger(name, text(objects.get(), 2))))
            throw Failed(QStringLiteral("it holds a trigger that is not the record count's (%1)").arg(name));
        // Remembered during the scan; the count table itself is checked after all objects are
        // seen.
        countTable = countTable || (type == u"table" && name == u"mgrcount");
    }
    checkCountTable(db.get(), countTable);
}

} // namespace

std::optional<QString> managerTableProblem(const QString &path, const QString &password)
{
    try {
        check(path, password);
    } catch (const Failed &f) {
        return f.reason;
    }
    return std::nullopt;
}

} // namespace korvan
