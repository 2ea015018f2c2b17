#pragma once

#include "FileInUse.h"
#include "StoreError.h"
#include "TableDef.h"

#include <QString>
#include <QVariant>

#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace korvan {

// What open() throws when the file is no database it can read with the password given: another
// kind of file, a damaged one, or a table keyed with another password.
class NotADatabaseError : public StoreError {
public:
    using StoreError::StoreError;
};

// One SQLite (SQLCipher) handle on a table file, with its prepared statements kept for reuse.
// Errors throw StoreError with "<owner>: <engine text>".
class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb() { close(); }
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // Opens an existing file read-write. An encrypted file is keyed with PASSWORD (the derived
    // key is computed once per file salt and reused by every further handle) and checked by a
    // first read, so a wrong password fails here. Sets the busy timeout.
    void open(const QString &path, bool encrypted, const QString &password, const QString &owner);
    // Creates a new file (it must not exist) keyed with PASSWORD when encrypted.
    void create(const QString &path, bool encrypted, const QString &password, const QString &owner);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }
    const QString &owner() const { return m_owner; }

    // Read transactions held across calls. In a process with an event loop, holdRead() begins a
    // read transaction on this handle (unless one is open), so that the statements up to the next
    // endHeldReads() read one state of the file and take the file's locks once. True when it
    // began one just now: the caller then compares dataVersion() with what it saw before.
    // Without an event loop nothing is held and every statement reads on its own.
    bool holdRead();
    bool holdsRead() const { return m_held; }
    // Ends the held read transactions of every handle of this process. Runs before every write
    // (a read lock held by one handle would block another handle's commit), when the event loop
    // goes idle, and when the window takes a key or a click.
    static void endHeldReads();
    // PRAGMA data_version: changes when another handle (of any process) committed a change.
    qint64 dataVersion();

    // A cached prepared statement for SQL (reset and unbound when handed out).
    sqlite3_stmt *statement(const std::string &sql);
    void exec(const char *sql);
    // Steps the cached statement SQL once (BEGIN, COMMIT: no parse per call); false on an error.
    bool runCached(const std::string &sql);
    [[noreturn]] void fail() const;
    [[noreturn]] void fail(int code) const;

    // How long a write waits for another program's lock before it fails.
    static constexpr int kBusyTimeoutMs = 3000;

private:
    void openHandle(const QString &path, int flags);
    void applyKey(const QByteArray &key);
    void checkReadable();

    void endHeldRead();

    sqlite3 *m_db = nullptr;
    bool m_held = false;
    QString m_owner;
    FileInUseMark m_inUse; // the file marked in use while open
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;
};

// A statement in use: binds values in order, steps, and resets itself when it goes out of scope,
// so no read lock outlives a call.
class Query {
public:
    Query(SqliteDb &db, const std::string &sql);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Query &bind(const QVariant &value);
    Query &bindText(const QString &text);
    Query &bindInt(qint64 value);
    // True while there is a row.
    bool step();
    qint64 columnInt(int column) const;
    QVariant column(int column, FieldType type) const;

private:
    SqliteDb &m_db;
    sqlite3_stmt *m_stmt;
    int m_next = 1;
};

// A write transaction: begun on construction, rolled back on destruction unless committed, so an
// error anywhere inside leaves the file as it was.
class Transaction {
public:
    explicit Transaction(SqliteDb &db) : m_db(db)
    {
        SqliteDb::endHeldReads();
        m_db.exec("BEGIN IMMEDIATE");
    }
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    SqliteDb &m_db;
    bool m_done = false;
};

// A read transaction for the statements of its lifetime, so they read one state of the file;
// nothing when a transaction is open already.
class ReadTransaction {
public:
    explicit ReadTransaction(SqliteDb &db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    SqliteDb &m_db;
    bool m_open = false;
};

// Rebuilds every index of DEF that the file lacks or holds with another definition (a file
// written by an older version), in one transaction.
void ensureIndexes(SqliteDb &db, const TableDef &def);

// Creates an empty table file for DEF (tables and indexes) at PATH.
void createTableFile(const QString &path, const TableDef &def, const QString &password);

} // namespace korvan
