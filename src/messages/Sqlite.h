#pragma once

// A small RAII layer over the SQLite C library for reading the Messages
// database. Values are always bound, never spliced into SQL; statements are
// finalized and connections closed on every path, a failed open included.

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

class Statement
{
public:
    Statement() = default;
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    bool valid() const { return m_stmt != nullptr; }
    explicit operator bool() const { return valid(); }

    // Parameters count from 1. Text is copied by SQLite (transient binding).
    bool bind(int index, qint64 value);
    bool bind(int index, const QString &value);

    // One step: SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Back to before the first step, the bindings kept, to run the statement again.
    void reset();

    // Columns count from 0.
    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const; // empty when null; invalid UTF-8 is replaced
    // The column's bytes without a copy, valid until the next step.
    QByteArray blobView(int column) const;

private:
    friend class Connection;
    explicit Statement(sqlite3_stmt *stmt)
        : m_stmt(stmt)
    {}
    sqlite3_stmt *m_stmt = nullptr;
};

class Connection
{
public:
    Connection() = default;
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    // Opens with the read-only flag alone. On failure the handle SQLite handed
    // back is closed at once and the connection is not open.
    static Connection openReadOnly(const QString &path);

    bool isOpen() const { return m_db != nullptr; }
    explicit operator bool() const { return isOpen(); }

    void setBusyTimeout(int milliseconds);
    // An invalid statement when preparing fails (or the connection is not open).
    Statement prepare(const QByteArray &sql) const;

private:
    sqlite3 *m_db = nullptr;
};

} // namespace sqlite
