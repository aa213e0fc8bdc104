#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;

// Rows of one table written in bulk through the engine's own interface on the archive's open
// Qt SQL connection, inside the transaction the archive holds: SQLite steps one reused
// statement per row, PostgreSQL sends the rows with one COPY at flush(). Qt SQL binds each value
// through a map of placeholder names, which cost an import most of its time. Internal to
// archive/.
class BulkRows {
public:
    // One value of a row. Text and bytes are referred to, not copied: they must outlive add().
    struct Value {
        enum class Kind { Null, Integer, Real, Text, Bytes };
        Kind kind = Kind::Null;
        qint64 integer = 0;
        double real = 0;
        const QString *text = nullptr;
        const QByteArray *bytes = nullptr;

        Value() = default;
        Value(int v)
            : kind(Kind::Integer)
            , integer(v)
        {}
        Value(qint64 v)
            : kind(Kind::Integer)
            , integer(v)
        {}
        Value(std::optional<double> v)
            : kind(v ? Kind::Real : Kind::Null)
            , real(v.value_or(0))
        {}
        // An empty text is stored as '' (NOT NULL columns), never as NULL.
        Value(const QString &v)
            : kind(Kind::Text)
            , text(&v)
        {}
        Value(const QByteArray &v)
            : kind(Kind::Bytes)
            , bytes(&v)
        {}
    };

    BulkRows(QSqlDatabase database, const QString &table, const QStringList &columns);
    ~BulkRows();
    BulkRows(const BulkRows &) = delete;
    BulkRows &operator=(const BulkRows &) = delete;

    // Each returns an empty string or the engine's message.
    [[nodiscard]] QString add(std::initializer_list<Value> row);
    // PostgreSQL: sends the rows added since the last flush. SQLite: nothing left to do.
    [[nodiscard]] QString flush();

private:
    QString m_table;
    QStringList m_columns;
    QString m_error; // set when the connection cannot be used this way
    sqlite3 *m_sqlite = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    pg_conn *m_pg = nullptr;
    QByteArray m_copy; // COPY text rows not yet sent
};
