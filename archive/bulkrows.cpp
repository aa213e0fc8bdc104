#include "bulkrows.h"

#include <QLocale>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

QString trimmedMessage(const char *text)
{
    QString message = QString::fromUtf8(text).trimmed();
    while (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return message.isEmpty() ? QStringLiteral("unknown database error") : message;
}

// A value as COPY's text format reads it: backslash, tab and line ends escaped.
void appendCopyText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

BulkRows::BulkRows(QSqlDatabase database, const QString &table, const QStringList &columns)
    : m_table(table)
    , m_columns(columns)
{
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    const char *type = handle.typeName();
    if (handle.isValid() && qstrcmp(type, "sqlite3*") == 0) {
        m_sqlite = *static_cast<sqlite3 *const *>(handle.constData());
        const QStringList marks(columns.size(), QStringLiteral("?"));
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                .toUtf8();
        if (m_sqlite == nullptr ||
            sqlite3_prepare_v3(m_sqlite, sql.constData(), int(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr) != SQLITE_OK)
            m_error = m_sqlite ? trimmedMessage(sqlite3_errmsg(m_sqlite))
                               : QStringLiteral("the connection is closed");
    } else if (handle.isValid() &&
               (qstrcmp(type, "PGconn*") == 0 || qstrcmp(type, "pg_conn*") == 0)) {
        m_pg = *static_cast<PGconn *const *>(handle.constData());
        if (m_pg == nullptr)
            m_error = QStringLiteral("the connection is closed");
    } else {
        m_error = QStringLiteral("the database driver gives no %1 connection handle")
                      .arg(type ? QString::fromLatin1(type) : QStringLiteral("usable"));
    }
}

BulkRows::~BulkRows()
{
    sqlite3_finalize(m_insert);
}

QString BulkRows::add(std::initializer_list<Value> row)
{
    if (!m_error.isEmpty())
        return m_error;
    if (m_insert) {
        int n = 0;
        for (const Value &v : row) {
            ++n;
            switch (v.kind) {
            case Value::Kind::Null:
                sqlite3_bind_null(m_insert, n);
                break;
            case Value::Kind::Integer:
                sqlite3_bind_int64(m_insert, n, v.integer);
                break;
            case Value::Kind::Real:
                sqlite3_bind_double(m_insert, n, v.real);
                break;
            case Value::Kind::Text:
                // utf16() of an empty or null string is "", never a null pointer (NULL).
                sqlite3_bind_text16(m_insert, n, v.text->utf16(), int(v.text->size() * 2),
                                    SQLITE_STATIC);
                break;
            case Value::Kind::Bytes:
                sqlite3_bind_blob(m_insert, n, v.bytes->constData(), int(v.bytes->size()),
                                  SQLITE_STATIC);
                break;
            }
        }
        const int stepped = sqlite3_step(m_insert);
        QString why;
        if (stepped != SQLITE_DONE)
            why = trimmedMessage(sqlite3_errmsg(m_sqlite));
        sqlite3_reset(m_insert);
        sqlite3_clear_bindings(m_insert);
        return why;
    }
    bool first = true;
    for (const Value &v : row) {
        if (!first)
            m_copy += '\t';
        first = false;
        switch (v.kind) {
        case Value::Kind::Null:
            m_copy += "\\N";
            break;
        case Value::Kind::Integer:
            m_copy += QByteArray::number(v.integer);
            break;
        case Value::Kind::Real:
            m_copy += QByteArray::number(v.real, 'g', QLocale::FloatingPointShortest);
            break;
        case Value::Kind::Text:
            appendCopyText(m_copy, *v.text);
            break;
        case Value::Kind::Bytes:
            // bytea's hex form, its backslash escaped for COPY.
            m_copy += "\\\\x";
            m_copy += v.bytes->toHex();
            break;
        }
    }
    m_copy += '\n';
    return {};
}

QString BulkRows::flush()
{
    if (!m_error.isEmpty())
        return m_error;
    if (!m_pg || m_copy.isEmpty())
        return {};
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN")
                               .arg(m_table, m_columns.join(QStringLiteral(", ")))
                               .toUtf8();
    QString why;
    PGresult *result = PQexec(m_pg, sql.constData());
    if (PQresultStatus(result) != PGRES_COPY_IN) {
        why = trimmedMessage(PQresultErrorMessage(result));
        PQclear(result);
        m_copy.clear();
        return why;
    }
    PQclear(result);
    if (PQputCopyData(m_pg, m_copy.constData(), int(m_copy.size())) != 1)
        why = trimmedMessage(PQerrorMessage(m_pg));
    m_copy.clear();
    if (PQputCopyEnd(m_pg, why.isEmpty() ? nullptr : "the rows could not be sent") != 1 &&
        why.isEmpty())
        why = trimmedMessage(PQerrorMessage(m_pg));
    while ((result = PQgetResult(m_pg)) != nullptr) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && why.isEmpty())
            why = trimmedMessage(PQresultErrorMessage(result));
        PQclear(result);
    }
    return why;
}
