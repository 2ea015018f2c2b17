/*
 * Runs the bare SQLCipher C API as the benchmarks' baseline. BareDb opens and keys one connection,
 * owns every statement it prepares and finalizes them before closing, and turns any failure into
 * std::runtime_error carrying SQLite's message. readRow steps a statement over kColumns and folds
 * each column into g_sink, optionally copying the row. bindText binds without a copy, so the
 * string must outlive the statement's use of it.
 */
#pragma once

// The bare SQLCipher C API doing a cursor's work: the baselines the benchmarks print beside ours.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlcipher/sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::bench {

inline volatile std::size_t g_sink = 0; // keeps the baseline's column reads from being optimised away

// readRow reads columns by position, so any query using it must select these five in this order.
inline const char *const kColumns = "rowid, RUFZEICHEN, MANAGER, HINWEIS, \"date\"";

class BareDb {
public:
    BareDb(const QString &path, const QByteArray &password, bool synchronousFull = false)
    {
        const QByteArray file = QFile::encodeName(path);
        if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            fail("open");
        if (sqlite3_key(m_db, password.constData(), int(password.size())) != SQLITE_OK)
            fail("key");
        // SQLCipher only decrypts on first read, so this query makes a wrong password fail here
        // rather than at the first prepare.
        exec("SELECT count(*) FROM sqlite_master");
        if (synchronousFull)
            exec("PRAGMA synchronous = FULL");
    }
    ~BareDb()
    {
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    BareDb(const BareDb &) = delete;
    BareDb &operator=(const BareDb &) = delete;

    sqlite3 *handle() const { return m_db; }

    sqlite3_stmt *prepare(const std::string &sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK)
            fail(sql);
        // Kept so the destructor finalizes it; callers must not finalize it themselves.
        m_statements.push_back(s);
        return s;
    }

    void exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw std::runtime_error(std::string(sql) + ": " + text);
        }
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        // sqlite3_open_v2 leaves the handle null only when it could not allocate one.
        throw std::runtime_error(what + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory"));
    }

private:
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_statements;
};

// One record as the baseline reads it: every column touched, the key kept for the next step.
struct BareRow {
    sqlite3_int64 rowid = 0;
    std::string call, manager, note;
};

inline bool readRow(sqlite3_stmt *s, BareRow *keep = nullptr)
{
    if (sqlite3_step(s) != SQLITE_ROW)
        return false;
    std::size_t sum = std::size_t(sqlite3_column_int64(s, 0));
    // Columns 1 to 4 follow rowid; a NULL value adds zero length and no first byte.
    for (int c = 1; c <= 4; ++c) {
        const unsigned char *text = sqlite3_column_text(s, c);
        sum += std::size_t(sqlite3_column_bytes(s, c)) + (text ? text[0] : 0);
    }
    g_sink = g_sink + sum;
    if (keep) {
        keep->rowid = sqlite3_column_int64(s, 0);
        keep->call = reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
        keep->manager = reinterpret_cast<const char *>(sqlite3_column_text(s, 2));
        keep->note = reinterpret_cast<const char *>(sqlite3_column_text(s, 3));
    }
    return true;
}

inline void bindText(sqlite3_stmt *s, int i, const std::string &text)
{
    sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_STATIC);
}

} // namespace korvan::bench
