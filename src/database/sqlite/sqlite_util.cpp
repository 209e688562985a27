#include "sqlite_util.h"

#include "oracle_dialect.h"
#include "oracle_values.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <sqlite3.h>

namespace sqlite {
namespace {

DatabaseError::Category categoryOf(int rc, const QString& text) {
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
        return DatabaseError::Category::Constraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DatabaseError::Category::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_READONLY:
        return DatabaseError::Category::Connection;
    default:
        break;
    }
    if (text.contains(u"parser stack overflow") || text.startsWith(u"Expression tree is too large"))
        return DatabaseError::Category::Unsupported;
    if (text.startsWith(u"no such "))
        return DatabaseError::Category::NotFound;
    if (text.contains(u"syntax error") || text.contains(u"incomplete input"))
        return DatabaseError::Category::Syntax;
    return DatabaseError::Category::Other;
}

// SQLite's wording in Portuguese for what an operator or an engineer meets most often.
QString portuguese(const QString& text) {
    static const QList<QPair<QString, QString>> phrases = {
        {"no such table: ", "tabela ou view inexistente: "},
        {"no such column: ", "coluna inexistente: "},
        {"no such function: ", "função inexistente: "},
        {"UNIQUE constraint failed: ", "registro duplicado (chave única): "},
        {"NOT NULL constraint failed: ", "valor obrigatório não informado: "},
        {"database is locked", "banco de dados ocupado por outro processo"},
        {"incomplete input", "comando incompleto"},
        {"attempt to write a readonly database",
         "o banco de dados está aberto somente leitura: o arquivo ou a sua pasta não pode ser gravado"},
        {"parser stack overflow", "comando aninhado demais para o banco embarcado"},
    };
    QString out = text;
    for (const auto& [from, to] : phrases)
        out.replace(from, to);
    static const QRegularExpression near(QStringLiteral("^near \"(.*)\": syntax error$"));
    const auto m = near.match(out);
    if (m.hasMatch())
        out = QStringLiteral("erro de sintaxe perto de \"%1\"").arg(m.captured(1));
    static const QRegularExpression tooDeep(
        QStringLiteral("^Expression tree is too large \\(maximum depth (\\d+)\\)$"));
    const auto d = tooDeep.match(out);
    if (d.hasMatch())
        out = QStringLiteral("expressão profunda demais para o banco embarcado (máximo de %1 níveis)")
                  .arg(d.captured(1));
    return dialect::dottedName(out);
}

} // namespace

DatabaseError error(sqlite3* db, int rc, const QString& what) {
    const QString raw = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    QString message = portuguese(raw);
    if (!what.isEmpty())
        message += QStringLiteral(" (%1)").arg(what);
    return DatabaseError(categoryOf(rc, raw), message, rc);
}

void exec(sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw error(db, rc);
}

Statement::Statement(sqlite3* db, const char* sql) : m_db(db) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throw error(db, rc);
}

Statement::Statement(sqlite3* db, const QString& sql) : Statement(db, sql.toUtf8().constData()) {}

Statement::Statement(sqlite3* db, const char* sql, StatementCache* cache) : m_db(db) {
    m_stmt = cache ? cache->take(db, sql) : nullptr;
    if (m_stmt) {
        m_kept = true;
        return;
    }
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throw error(db, rc);
}

Statement::~Statement() {
    if (m_kept) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    } else {
        sqlite3_finalize(m_stmt);
    }
}

sqlite3_stmt* StatementCache::take(sqlite3* db, const char* sql) {
    for (const auto& [text, stmt] : m_kept)
        if (text == sql)
            return sqlite3_stmt_busy(stmt) ? nullptr : stmt;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw error(db, rc);
    }
    m_kept.emplace_back(sql, stmt);
    return stmt;
}

void StatementCache::finalizeAll() {
    for (const auto& kept : m_kept)
        sqlite3_finalize(kept.second);
    m_kept.clear();
}

void Statement::bindText(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
}
void Statement::bindDouble(int index, double value) {
    sqlite3_bind_double(m_stmt, index, value);
}
void Statement::bindInt64(int index, qint64 value) {
    sqlite3_bind_int64(m_stmt, index, value);
}
void Statement::bindNull(int index) {
    sqlite3_bind_null(m_stmt, index);
}
void Statement::bindValue(int index, sqlite3_value* value) {
    sqlite3_bind_value(m_stmt, index, value);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw error(m_db, rc);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}
QString Statement::columnText(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)));
}
double Statement::columnDouble(int column) const {
    return sqlite3_column_double(m_stmt, column);
}
qint64 Statement::columnInt64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QString oracleText(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_INTEGER:
        return QString::number(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return oracle::numberText(sqlite3_value_double(value));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                 sqlite3_value_bytes(value));
    }
}

} // namespace sqlite
