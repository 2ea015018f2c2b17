/*
 * Wraps one SQLite/SQLCipher connection per table file. open() and create() go through
 * openHandle(), which sets the busy timeout and marks the file in use. An encrypted file is keyed
 * first with a raw key derived once per salt, and with the passphrase when that key does not fit.
 * Statements are prepared once and cached per handle; Query borrows one, binds in order, steps,
 * and resets it on destruction. On the event-loop thread, read transactions can be held across
 * calls. They end before any statement that may write, at the next loop turn, and when the
 * dispatcher is about to block.
 */
#include "SqliteDb.h"

#include "CountTable.h"
#include "FileInUse.h"
#include "KeyCache.h"
#include "StoreError.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QHash>
#include <QMutex>

#include <openssl/evp.h>

#include <algorithm>
#include <vector>
#include <sqlcipher/sqlite3.h>

namespace korvan {

namespace {

// SQLCipher 3 keys a passphrase with PBKDF2-HMAC-SHA1, 64,000 rounds, over the 16-byte salt at the
// start of the file. Deriving once per salt and handing the result to every handle as a raw key
// saves the derivation on every further open.
constexpr int kKdfRounds = 64000;
// Bytes read from the head of the file as the salt; a shorter file yields no raw key.
constexpr int kSaltSize = 16;
// Length of the PBKDF2 output and the only length a stored key is accepted with.
constexpr int kKeySize = 32;

// Returns the key as SQLCipher's blob literal x'<hex>', or an empty array when the file cannot be
// read, holds fewer than 16 bytes, or derivation fails. open() then keys with the passphrase
// alone.
QByteArray rawKeyFor(const QString &path, const QString &password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray salt = file.read(kSaltSize);
    if (salt.size() != kSaltSize)
        return {};
    const QByteArray pass = password.toUtf8();

    // One process-wide cache behind a mutex, so calls from several threads do not race on the
    // hash. A hit skips the stored-key lookup and the derivation, but the salt is still read from
    // the file each time.
    static QMutex mutex;
    static QHash<QByteArray, QByteArray> cache;
    const QByteArray cacheKey = salt + '\0' + pass;
    QMutexLocker lock(&mutex);
    if (const auto it = cache.constFind(cacheKey); it != cache.constEnd())
        return *it;
    // Then the key kept in the data folder by an earlier start; a key that does not fit the file
    // fails the first read, and the handle falls back to the passphrase.
    const QString folder = QFileInfo(path).absolutePath();
    // Whatever the stored lookup returns counts as absent unless it is exactly 32 bytes.
    QByteArray raw = cachedTableKey(folder, salt, pass);
    if (raw.size() != kKeySize) {
        unsigned char out[kKeySize];
        // OpenSSL returns 1 on success; any other result gives an empty key and the passphrase
        // path.
        if (PKCS5_PBKDF2_HMAC_SHA1(pass.constData(), int(pass.size()),
                                   reinterpret_cast<const unsigned char *>(salt.constData()), kSaltSize,
                                   kKdfRounds, kKeySize, out) != 1)
            return {};
        raw = QByteArray(reinterpret_cast<const char *>(out), kKeySize);
        // A fresh derivation is written back to the data folder for later starts.
        storeTableKey(folder, salt, pass, raw);
    }
    // 32 raw bytes become 64 lowercase hex digits, so the literal is 67 characters: x, quote, 64
    // digits, quote.
    const QByteArray key = "x'" + raw.toHex() + "'";
    cache.insert(cacheKey, key);
    return key;
}

} // namespace

// Closes any earlier handle first, so a reopen finalizes the cached statements and ends a held
// read. m_db is set even on failure so that close() can release a half-opened handle; a null
// handle means the engine could not allocate one. Extended codes are switched off, so
// sqlite3_errcode gives the primary code that open() compares with SQLITE_NOTADB. The file is
// marked in use only after a successful open.
void SqliteDb::openHandle(const QString &path, int flags)
{
    close();
    const QByteArray file = QFile::encodeName(path);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    m_db = db;
    if (rc != SQLITE_OK) {
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        close();
        throw StoreError(m_owner + QStringLiteral(": ") + text);
    }
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    m_inUse.mark(path);
}

// The key is not checked here; a key that does not fit shows only at the first read.
void SqliteDb::applyKey(const QByteArray &key)
{
    if (sqlite3_key(m_db, key.constData(), int(key.size())) != SQLITE_OK)
        fail();
}

// Reading sqlite_master makes the engine read the first page, so a wrong key or a file that is no
// database fails here with a StoreError. open() then inspects the handle's error code.
void SqliteDb::checkReadable()
{
    Query q(*this, "SELECT count(*) FROM sqlite_master");
    q.step();
}

void SqliteDb::open(const QString &path, bool encrypted, const QString &password, const QString &owner)
{
    m_owner = owner;
    // Checked up front because without the create flag the engine would only fail with its own
    // text.
    if (!QFileInfo(path).isFile())
        throw StoreError(owner + QStringLiteral(": The table file \"%1\" does not exist").arg(path));
    try {
        openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (encrypted) {
            {
                Query version(*this, "PRAGMA cipher_version");
                if (!version.step())
                    throw StoreError(owner + QStringLiteral(": the table engine has no encryption"));
            }
            const QByteArray raw = rawKeyFor(path, password);
            // An empty raw key (short file or failed derivation) goes straight to the passphrase.
            if (!raw.isEmpty()) {
                applyKey(raw);
                try {
                    checkReadable();
                    // Success with the raw key returns here, after the same synchronous setting as
                    // the passphrase path.
                    exec("PRAGMA synchronous = FULL");
                    return;
                } catch (const StoreError &) {
                    // A busy or unreadable file is the error; only a key that does not fit tries
                    // the engine's own derivation from the passphrase.
                    if (sqlite3_errcode(m_db) != SQLITE_NOTADB)
                        throw;
                    // The passphrase is then applied to a fresh, unkeyed connection rather than to
                    // the one keyed with the raw key.
                    openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
                }
            }
            // Reached for an encrypted file whose raw key was empty or did not fit; the engine
            // derives the key from the passphrase itself.
            applyKey(password.toUtf8());
        }
        // For an unencrypted file this is the first read. SQLITE_NOTADB becomes NotADatabaseError,
        // with the password hint only when encrypted; any other error is rethrown unchanged.
        try {
            checkReadable();
        } catch (const StoreError &e) {
            if (sqlite3_errcode(m_db) == SQLITE_NOTADB)
                throw NotADatabaseError(encrypted ? e.message() + QStringLiteral(" (wrong table password or damaged file)") : e.message());
            throw;
        }
        exec("PRAGMA synchronous = FULL");
    } catch (...) {
        // Any failure leaves no handle open and no in-use mark behind.
        close();
        throw;
    }
}

// No raw key is used here, since rawKeyFor reads the salt from a file that does not exist yet. The
// passphrase is set before the first statement.
void SqliteDb::create(const QString &path, bool encrypted, const QString &password, const QString &owner)
{
    m_owner = owner;
    if (QFileInfo::exists(path))
        throw StoreError(owner + QStringLiteral(": The table file \"%1\" exists already").arg(path));
    openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (encrypted)
        applyKey(password.toUtf8());
    exec("PRAGMA synchronous = FULL");
}

namespace {

// The handles of this process that hold a read transaction.
std::vector<SqliteDb *> &heldHandles()
{
    // Entries are added only by holdRead(), which requires canHoldReads(), so only the application
    // thread adds to it.
    static std::vector<SqliteDb *> handles;
    return handles;
}

// Whether reads are held: only on the thread of an event loop, which ends them when it goes idle.
bool canHoldReads()
{
    // False with no application object, off the application's thread, or without an event
    // dispatcher.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    // The idle hook is connected once per dispatcher. QPointer becomes null if that dispatcher is
    // destroyed, so a later one is hooked again; the app context ends the connection with the
    // application.
    static QPointer<QAbstractEventDispatcher> hooked;
    if (hooked != dispatcher) {
        hooked = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, app, [] { SqliteDb::endHeldReads(); });
    }
    return true;
}

} // namespace

// The statement is reset right after its single step so it stays inactive between calls. Errors
// surface only as false, leaving the caller to throw or roll back.
bool SqliteDb::runCached(const std::string &sql)
{
    sqlite3_stmt *stmt = statement(sql);
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// Declines on a second hold, a closed handle, an already open transaction (autocommit off), or a
// thread without an event loop.
bool SqliteDb::holdRead()
{
    if (m_held || !m_db || !sqlite3_get_autocommit(m_db) || !canHoldReads())
        return false;
    if (!runCached("BEGIN"))
        fail();
    // Set only after BEGIN succeeded; fail() throws before any state changes.
    m_held = true;
    if (heldHandles().empty()) {
        // Also at the next turn of any event loop, a nested one that never goes idle included.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { SqliteDb::endHeldReads(); });
    }
    // The single-shot timer is armed only when the list was empty, so one pending timer serves
    // every handle added before it fires.
    heldHandles().push_back(this);
    return true;
}

// Returns at once for a handle that holds nothing, which lets close() and endHeldReads() call it
// freely. If the engine already ended the transaction (autocommit back on), nothing is committed.
void SqliteDb::endHeldRead()
{
    if (!m_held)
        return;
    m_held = false;
    std::erase(heldHandles(), this);
    // Only read: nothing to lose; should the end fail, the handle must not stay in a transaction.
    if (m_db && !sqlite3_get_autocommit(m_db) && !runCached("COMMIT"))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteDb::endHeldReads()
{
    // Iterates a copy because each endHeldRead() erases its handle from the shared list, which
    // would invalidate iterators over the original.
    const std::vector<SqliteDb *> handles = heldHandles();
    for (SqliteDb *db : handles)
        db->endHeldRead();
}

qint64 SqliteDb::dataVersion()
{
    Query q(*this, "PRAGMA data_version");
    return q.step() ? q.columnInt(0) : -1;
}

void SqliteDb::close()
{
    // The held read ends while m_db is still valid, and statements are finalized before
    // sqlite3_close, which refuses a handle with live statements. Calling close() twice does
    // nothing the second time.
    endHeldRead();
    for (auto &[sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    m_inUse.unmark(); // after the engine let go of the file
}

sqlite3_stmt *SqliteDb::statement(const std::string &sql)
{
    // Keyed by exact SQL text, so two spellings of one statement are two cache entries. Entries
    // live until close().
    if (const auto it = m_statements.find(sql); it != m_statements.end())
        return it->second;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        fail();
    m_statements.emplace(sql, stmt);
    return stmt;
}

void SqliteDb::exec(const char *sql)
{
    // A statement that may write first lets go of every held read.
    static const char *const kReading[] = {"BEGIN", "COMMIT", "ROLLBACK", "PRAGMA", "SELECT"};
    if (std::none_of(std::begin(kReading), std::end(kReading),
                     [sql](const char *word) { return qstrnicmp(sql, word, qstrlen(word)) == 0; })
        || qstrnicmp(sql, "BEGIN IMMEDIATE", 15) == 0 || qstrnicmp(sql, "BEGIN EXCLUSIVE", 15) == 0)
        endHeldReads();
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The error text from sqlite3_exec is preferred, then freed after it is copied.
        const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw StoreError(m_owner + QStringLiteral(": ") + text);
    }
}

namespace {

QString withBusyHint(QString text, int code)
{
    // Masking with 0xff reduces an extended code to its primary one: 517 & 0xff = 5, which is
    // SQLITE_BUSY.
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        text += QStringLiteral(" (another program is writing to the table; try again in a moment)");
    return text;
}

} // namespace

void SqliteDb::fail() const
{
    // Uses the handle's last error; fail(int) is for callers that hold the code themselves, as
    // Query::step does.
    throw StoreError(m_owner + QStringLiteral(": ") + withBusyHint(QString::fromUtf8(sqlite3_errmsg(m_db)), sqlite3_errcode(m_db)));
}

void SqliteDb::fail(int code) const
{
    throw StoreError(m_owner + QStringLiteral(": ") + withBusyHint(QString::fromUtf8(sqlite3_errstr(code)), code));
}

Query::Query(SqliteDb &db, const std::string &sql) : m_db(db), m_stmt(db.statement(sql))
{
    // A statement that may write ends every held read before it runs. Read-only statements keep
    // reading within the held transaction.
    if (!sqlite3_stmt_readonly(m_stmt))
        SqliteDb::endHeldReads();
}

Query::~Query()
{
    // Resetting ends the statement's read, and clearing the bindings keeps one use's parameters
    // out of the next use of the cached statement.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

Query &Query::bindText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, since utf8 is destroyed when this returns.
    // m_next counts parameters from 1 in call order.
    if (sqlite3_bind_text(m_stmt, m_next++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_db.fail();
    return *this;
}

Query &Query::bindInt(qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, m_next++, value) != SQLITE_OK)
        m_db.fail();
    return *this;
}

Query &Query::bind(const QVariant &value)
{
    // An invalid QVariant binds NULL; Bool and the integer types bind as integers (true binds 1).
    // Every other type binds its toString() text, so 1.5 binds "1.5".
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        if (sqlite3_bind_null(m_stmt, m_next++) != SQLITE_OK)
            m_db.fail();
        return *this;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return bindInt(value.toLongLong());
    default:
        return bindText(value.toString());
    }
}

bool Query::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any code other than ROW or DONE resets the statement before fail(rc) throws, so the cached
    // statement is not left mid-step.
    sqlite3_reset(m_stmt);
    m_db.fail(rc);
}

qint64 Query::columnInt(int column) const
{
    // No type check: the engine's own conversion applies, and NULL reads as 0.
    return sqlite3_column_int64(m_stmt, column);
}

QVariant Query::column(int column, FieldType type) const
{
    // NULL in a Text column reads as an empty string, like the TEXT NOT NULL DEFAULT '' columns;
    // other types give an invalid QVariant.
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return type == FieldType::Text ? QVariant(QString()) : QVariant();
    switch (type) {
    // Any nonzero integer reads as true. Date and Text fall to the default case and are read as
    // text.
    case FieldType::Boolean: return QVariant(sqlite3_column_int64(m_stmt, column) != 0);
    case FieldType::Integer: return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        // The byte count is taken after sqlite3_column_text, so it measures the UTF-8 form just
        // produced.
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)));
    }
    }
}

ReadTransaction::ReadTransaction(SqliteDb &db) : m_db(db)
{
    // Begins only in autocommit mode. Under a held read or an open Transaction it does nothing,
    // and that transaction supplies the single state.
    if (sqlite3_get_autocommit(m_db.handle())) {
        if (!m_db.runCached("BEGIN"))
            m_db.fail();
        m_open = true;
    }
}

ReadTransaction::~ReadTransaction()
{
    // Only a transaction this object began is ended; a failed COMMIT is rolled back so the handle
    // leaves the transaction.
    if (m_open && !m_db.runCached("COMMIT")) // only read: nothing to lose
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// An index is stale when sqlite_master has no row for its name or its stored SQL differs in any
// character from createIndexSql(). For example, a REVCOM stored without HINWEIS and date is
// dropped and recreated. The checks run outside a transaction. The rebuild runs in one IMMEDIATE
// transaction, so a failure rolls back every drop.
void ensureIndexes(SqliteDb &db, const TableDef &def)
{
    QList<const IndexDef *> stale;
    for (const IndexDef &index : def.indexes) {
        Query q(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
        q.bindText(index.name);
        if (!q.step() || q.column(0, FieldType::Text).toString() != def.createIndexSql(index))
            stale.append(&index);
    }
    if (stale.isEmpty())
        return;
    Transaction transaction(db);
    for (const IndexDef *index : stale) {
        // IF EXISTS covers indexes that were missing rather than different.
        db.exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(index->name).toUtf8().constData());
        db.exec(def.createIndexSql(*index).toUtf8().constData());
    }
    transaction.commit();
}

Transaction::~Transaction()
{
    // ROLLBACK runs only when commit() did not complete.
    if (m_done)
        return;
    try {
        // Errors are swallowed so the destructor never throws during unwinding.
        m_db.exec("ROLLBACK");
    } catch (const StoreError &) {
        // Nothing to roll back: the engine ended the transaction itself.
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Set only after COMMIT succeeded, so a failed commit is still rolled back by the destructor.
    m_done = true;
}

// The file name serves as owner in error messages. Text fields become TEXT NOT NULL DEFAULT '';
// every other type, Date included, becomes INTEGER. The settings table, for example, gives "Text1"
// TEXT NOT NULL DEFAULT '', …, "Logisch1" INTEGER, …. The table, its indexes and the count table
// are created in one transaction.
void createTableFile(const QString &path, const TableDef &def, const QString &password)
{
    SqliteDb db;
    db.create(path, def.encrypted, password, def.fileName);
    QString sql = QStringLiteral("CREATE TABLE \"%1\" (").arg(def.sqlTable);
    for (int i = 0; i < def.fields.size(); ++i) {
        const FieldDef &f = def.fields.at(i);
        if (i)
            sql += QStringLiteral(", ");
        sql += QStringLiteral("\"%1\" ").arg(f.name);
        sql += f.type == FieldType::Text ? QStringLiteral("TEXT NOT NULL DEFAULT ''") : QStringLiteral("INTEGER");
    }
    sql += QStringLiteral(")");
    Transaction transaction(db);
    db.exec(sql.toUtf8().constData());
    for (const IndexDef &index : def.indexes)
        db.exec(def.createIndexSql(index).toUtf8().constData());
    createCountTable(db, def);
    transaction.commit();
}

} // namespace korvan
