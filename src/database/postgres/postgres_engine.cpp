#include "postgres_engine.h"

#include "database_error.h"
#include "oracle_values.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <libpq-fe.h>
#include <memory>

namespace {

// The type numbers of PostgreSQL's built-in types; they are fixed by the server's catalog.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kText = 25;
constexpr Oid kOidType = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kDate = 1082;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;
constexpr Oid kNumeric = 1700;

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

DatabaseError::Category categoryOf(const QByteArray& state) {
    if (state.startsWith("08") || state.startsWith("28") || state.startsWith("57P") || state == "3D000")
        return DatabaseError::Category::Connection;
    if (state.startsWith("23"))
        return DatabaseError::Category::Constraint;
    if (state == "42601")
        return DatabaseError::Category::Syntax;
    if (state == "42P01" || state == "42703" || state == "42883")
        return DatabaseError::Category::NotFound;
    if (state == "40001" || state == "40P01" || state == "55P03")
        return DatabaseError::Category::Busy;
    if (state.startsWith("22"))
        return DatabaseError::Category::Conversion;
    return DatabaseError::Category::Other;
}

// The server's wording in Portuguese for what an operator or an engineer meets most often, from
// the error's state and the names it carries; other messages stay as the server wrote them.
QString portuguese(const PGresult* result) {
    const QByteArray state(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    const QString primary = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    const QString table = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_TABLE_NAME));
    const QString column = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_COLUMN_NAME));
    const QString constraint = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME));
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    const QString named = quoted.match(primary).captured(1);
    QString out = primary;
    if (state == "42P01")
        out = QStringLiteral("tabela ou view inexistente: %1").arg(named);
    else if (state == "42703")
        out = QStringLiteral("coluna inexistente: %1").arg(named);
    else if (state == "42883" && primary.startsWith(u"function "))
        out = QStringLiteral("função inexistente: %1").arg(primary.mid(9).section(u' ', 0, 0));
    else if (state == "23505")
        out = QStringLiteral("registro duplicado (chave única): %1")
                  .arg(constraint.isEmpty() ? table : constraint);
    else if (state == "23502")
        out = QStringLiteral("valor obrigatório não informado: %1.%2").arg(table, column);
    else if (state == "42601")
        out = QStringLiteral("erro de sintaxe: %1").arg(primary);
    return dialect::dottedName(out);
}

// The shortest text that reads back as the same double.
QByteArray doubleText(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(written.ptr - buffer));
}

// One parameter as it travels: text (or bytes), with its type when the server must know it.
// Texts and numbers go untyped, so that the server reads them as the column or function they meet
// wants, as Oracle converts them (a product code bound as a number meets a text column); a number
// next to an arithmetic operator or alone in a select list goes as a number, so that `:a + :b` adds
// and `select :peso` gives a number; dates go as dates.
struct Parameter {
    QByteArray value;
    Oid type = 0;
    bool null = false;
    bool binary = false;
};

// How firmly parameters are typed when a statement is prepared: untyped first; then with each
// value's own type; then also NULLs, as a number and at last as text (`:id is null or x = :id`
// gives the server nothing to go on for a NULL).
enum Typing { Untyped, ValueTypes, NullAsNumber, NullAsText, TypingLevels };

Parameter parameterOf(const QVariant& value, bool typedByValue, int typing) {
    const sqlvalue::BoundValue bound = sqlvalue::boundValue(value);
    const bool typed = typing >= ValueTypes;
    const bool asNumber = typedByValue || typed;
    Parameter p;
    switch (bound.kind) {
    case sqlvalue::BoundValue::Kind::Null:
        p.null = true;
        p.type = typing == NullAsNumber ? kNumeric : typing == NullAsText ? kText : 0;
        return p;
    case sqlvalue::BoundValue::Kind::Integer:
        p.value = QByteArray::number(bound.integer);
        p.type = asNumber ? kInt8 : 0;
        return p;
    case sqlvalue::BoundValue::Kind::Float:
        // Untyped, it goes as Oracle writes the number (".5"), which also reads as a number.
        p.value = !std::isfinite(bound.number) ? QByteArray("NaN")
                  : asNumber                   ? doubleText(bound.number)
                                               : oracle::numberText(bound.number).toLatin1();
        p.type = asNumber ? kNumeric : 0;
        return p;
    case sqlvalue::BoundValue::Kind::DateTime:
        p.value = bound.dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        p.type = kTimestamp;
        return p;
    case sqlvalue::BoundValue::Kind::Bytes:
        p.value = bound.bytes;
        p.type = kBytea;
        p.binary = true;
        return p;
    case sqlvalue::BoundValue::Kind::Text: {
        // The server's texts cannot hold a NUL character: a reading that brings one keeps it as the
        // visible symbol for it (U+2400), not cut there.
        QString text = bound.text;
        text.replace(QChar(u'\0'), QChar(0x2400));
        p.value = text.toUtf8();
        if (typed) {
            // A text that reads as a number is one, as Oracle converts it for a number column; one
            // with leading zeros (a box number, a code) is a text, which a number would lose.
            const QString trimmed = text.trimmed();
            bool number = false;
            trimmed.toDouble(&number);
            const bool leadingZeros = trimmed.size() > 1 && trimmed[0] == u'0' && trimmed[1].isDigit();
            p.type = number && !leadingZeros ? kNumeric : kText;
        }
        return p;
    }
    }
    return p;
}

QDateTime dateTimeOf(const char* text) {
    // The server writes ISO dates ("2026-12-13 19:53:00[.123]"), as the session asked.
    QString iso = QString::fromLatin1(text);
    iso.replace(u' ', u'T');
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(iso.left(10), Qt::ISODate), QTime(0, 0));
    return dt;
}

} // namespace

struct PostgresEngine::Result {
    ResultPtr result{nullptr, &PQclear};
};

QString PostgresEngine::describe(const QString& connectionText) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connectionText.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options)
        return QStringLiteral("(cadeia de conexão inválida)");
    QString host, port, database;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QByteArray keyword(o->keyword);
        if (keyword == "host" || keyword == "hostaddr")
            host = QString::fromUtf8(o->val);
        else if (keyword == "port")
            port = QString::fromUtf8(o->val);
        else if (keyword == "dbname")
            database = QString::fromUtf8(o->val);
    }
    PQconninfoFree(options);
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    return QStringLiteral("%1%2/%3").arg(host, port.isEmpty() ? QString() : u':' + port, database);
}

PostgresEngine::PostgresEngine(const QString& connectionText, const QString& user) : m_user(user) {
    const QByteArray text = connectionText.toUtf8();
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.constData(), &parseError);
    PQfreemem(parseError); // it may quote the text, which is not repeated anywhere
    if (!options)
        throw DatabaseError(DatabaseError::Category::Connection,
                            QStringLiteral("cadeia de conexão do PostgreSQL inválida; use "
                                           "\"postgresql://usuário@servidor:porta/banco\" ou "
                                           "\"host=... port=... dbname=... user=...\""));
    bool hasPassword = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        hasPassword = hasPassword || (QByteArray(o->keyword) == "password" && o->val && *o->val);
    PQconninfoFree(options);
    if (hasPassword)
        throw DatabaseError(DatabaseError::Category::Connection,
                            QStringLiteral("a cadeia de conexão do PostgreSQL não pode trazer a senha; "
                                           "informe-a em PGPASSWORD ou num arquivo .pgpass"));
    m_server = describe(connectionText);
    m_conn = PQconnectdb(text.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DatabaseError(
            DatabaseError::Category::Connection,
            QStringLiteral("não foi possível conectar ao servidor PostgreSQL %1: %2").arg(m_server, why));
    }
    // The server's notices (an identifier shortened to its 63 characters) are not the operator's.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    try {
        // The plant's tables and the session's functions, then Oracle's functions and date type
        // before the server's own; dates read and written day first, as the plant writes them; the
        // clock of the station's zone.
        executeScript(
            QStringLiteral("SET search_path = public, oracle, pg_catalog; SET datestyle = ISO, DMY; "
                           "SET client_encoding = 'UTF8'"));
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        exec(
            QStringLiteral("SELECT set_config('timezone', $1, false), set_config('station.user', $2, false)"),
            {zone.isEmpty() ? QVariant(QStringLiteral("UTC")) : QVariant(QString::fromLatin1(zone)), user},
            QString());
        setClockOffsetDays(0);
        // The lists handed to IN clauses are each connection's own, as a session's temporary table
        // is: in the plant's shared table one station would find another's candidate orders. The
        // temporary table comes first in the search for a table name.
        executeScript(
            QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS velda__clausula_in (chave bigint NOT NULL, "
                           "numero numeric, data timestamp(0), caracter text)"));
    } catch (...) {
        PQfinish(m_conn);
        throw;
    }
}

PostgresEngine::~PostgresEngine() {
    PQfinish(m_conn);
}

DatabaseError PostgresEngine::failure(const QString& what) const {
    const QString why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    const bool lost = PQstatus(m_conn) != CONNECTION_OK;
    return DatabaseError(
        lost ? DatabaseError::Category::Connection : DatabaseError::Category::Other,
        lost ? QStringLiteral("conexão com o servidor PostgreSQL %1 perdida: %2").arg(m_server, why)
             : QStringLiteral("%1 (%2)").arg(why, what));
}

PostgresEngine::Result PostgresEngine::exec(const QString& sql, const QVector<QVariant>& values,
                                            const QString& oracleSql, const QVector<bool>& typedByValue) {
    const QString forMessage = statementForMessage(oracleSql.isEmpty() ? sql : oracleSql);
    // Parameters go untyped first. When the server cannot settle their types that way (a text
    // compared with a text literal, then used where a number is), the statement is prepared again
    // with firmer types (see Typing), and the level that worked is kept for the text.
    int typing = m_typing.value(sql, Untyped);
    std::vector<Parameter> parameters;
    QHash<QString, QString>::const_iterator name;
    QString signature;
    for (;;) {
        parameters.clear();
        signature = sql;
        for (int i = 0; i < values.size(); ++i) {
            parameters.push_back(parameterOf(values[i], typedByValue.value(i, false), typing));
            signature += u'\x1f' + QString::number(parameters.back().type);
        }
        name = m_prepared.constFind(signature);
        if (name != m_prepared.constEnd())
            break;
        const QByteArray statementName = "s" + QByteArray::number(++m_statementsMade);
        std::vector<Oid> types;
        for (const Parameter& p : parameters)
            types.push_back(p.type);
        // A failed prepare ends a transaction on the server; a savepoint keeps the unit when a
        // second try may follow.
        const bool retryable = typing + 1 < TypingLevels && !values.isEmpty();
        const bool guarded = retryable && PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
        if (guarded)
            executeScript(QStringLiteral("SAVEPOINT typing"));
        Result prepared;
        ++m_counters.roundTrips;
        prepared.result.reset(PQprepare(m_conn, statementName.constData(), sql.toUtf8().constData(),
                                        int(types.size()), types.data()));
        if (!prepared.result || PQstatus(m_conn) != CONNECTION_OK)
            throw failure(forMessage);
        if (PQresultStatus(prepared.result.get()) != PGRES_COMMAND_OK) {
            const QByteArray state(PQresultErrorField(prepared.result.get(), PG_DIAG_SQLSTATE));
            const QString why = portuguese(prepared.result.get());
            const bool typingTrouble = state == "42804" || state == "42883" || state == "42725" ||
                                       state == "42P18" || state == "42P08";
            if (guarded)
                executeScript(QStringLiteral("ROLLBACK TO SAVEPOINT typing; RELEASE SAVEPOINT typing"));
            if (retryable && typingTrouble) {
                m_typing.insert(sql, ++typing);
                continue;
            }
            throw DatabaseError(categoryOf(state), QStringLiteral("%1 (%2)").arg(why, forMessage));
        }
        if (guarded)
            executeScript(QStringLiteral("RELEASE SAVEPOINT typing"));
        name = m_prepared.insert(signature, QString::fromLatin1(statementName));
        break;
    }
    std::vector<const char*> texts;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Parameter& p : parameters) {
        texts.push_back(p.null ? nullptr : p.value.constData());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    Result run;
    ++m_counters.roundTrips;
    run.result.reset(PQexecPrepared(m_conn, name.value().toLatin1().constData(), int(texts.size()),
                                    texts.data(), lengths.data(), formats.data(), 0));
    if (!run.result)
        throw failure(forMessage);
    const ExecStatusType status = PQresultStatus(run.result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw failure(forMessage);
        const QByteArray state(PQresultErrorField(run.result.get(), PG_DIAG_SQLSTATE));
        const QString why = portuguese(run.result.get());
        if (state == "0A000" && !m_replanning && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
            // A table made again with other columns since the statement was prepared: it is
            // prepared anew, once (inside a unit the server has ended the unit already).
            const QString stale = name.value();
            m_prepared.remove(signature);
            executeScript(QStringLiteral("DEALLOCATE ") + stale);
            m_replanning = true;
            const auto done = qScopeGuard([this] { m_replanning = false; });
            return exec(sql, values, oracleSql, typedByValue);
        }
        throw DatabaseError(categoryOf(state), QStringLiteral("%1 (%2)").arg(why, forMessage));
    }
    return run;
}

void PostgresEngine::executeScript(const QString& sql) {
    Result run;
    ++m_counters.roundTrips;
    run.result.reset(PQexec(m_conn, sql.toUtf8().constData()));
    if (!run.result || (PQresultStatus(run.result.get()) != PGRES_COMMAND_OK &&
                        PQresultStatus(run.result.get()) != PGRES_TUPLES_OK)) {
        if (!run.result || PQstatus(m_conn) != CONNECTION_OK)
            throw failure(statementForMessage(sql));
        const QByteArray state(PQresultErrorField(run.result.get(), PG_DIAG_SQLSTATE));
        const QString why = QString::fromUtf8(PQresultErrorField(run.result.get(), PG_DIAG_MESSAGE_PRIMARY));
        throw DatabaseError(categoryOf(state), QStringLiteral("%1 (%2)").arg(why, statementForMessage(sql)));
    }
}

ResultSet PostgresEngine::runStep(const dialect::Step& step, const QVector<Bind>& binds,
                                  const QString& oracleSql) {
    ResultSet result;
    switch (step.kind) {
    case dialect::Step::Kind::Ignored:
        return result;
    case dialect::Step::Kind::CreateSequence:
        executeScript(QStringLiteral("CREATE SEQUENCE %1 START WITH %2 INCREMENT BY %3 MINVALUE %4")
                          .arg(step.sequence)
                          .arg(step.start)
                          .arg(step.increment)
                          .arg(std::min<qint64>(step.start, 1)));
        return result;
    case dialect::Step::Kind::SequenceDraw: {
        Result drawn;
        ++m_counters.statements;
        try {
            drawn = exec(QStringLiteral("SELECT nextval($1::regclass)"), {step.sequence}, oracleSql);
        } catch (const DatabaseError& e) {
            if (e.category() != DatabaseError::Category::NotFound &&
                e.category() != DatabaseError::Category::Other)
                throw;
            throw DatabaseError(
                DatabaseError::Category::NotFound,
                QStringLiteral("sequência inexistente: %1").arg(dialect::dottedName(step.sequence)));
        }
        result.columnNames << step.alias;
        result.columnTypes << FieldType::Integer;
        result.rows.push_back(
            {QVariant(qlonglong(QByteArray(PQgetvalue(drawn.result.get(), 0, 0)).toLongLong()))});
        return result;
    }
    case dialect::Step::Kind::Statement:
        break;
    }

    ++m_counters.statements;
    const bool outsideUnit = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    const Result run = exec(step.sql, parameterValues(step, binds), oracleSql, step.typedByValue);
    if (outsideUnit && !step.returnsRows)
        ++m_counters.commits; // a write outside a unit commits by itself
    PGresult* r = run.result.get();
    const int columns = PQnfields(r);
    std::vector<Oid> types(size_t(std::max(columns, 0)));
    for (int c = 0; c < columns; ++c) {
        result.columnNames << QString::fromUtf8(PQfname(r, c));
        types[size_t(c)] = PQftype(r, c);
        switch (types[size_t(c)]) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOidType:
        case kBool:
            result.columnTypes << FieldType::Integer;
            break;
        case kNumeric:
        case kFloat4:
        case kFloat8:
            result.columnTypes << FieldType::Float;
            break;
        case kDate:
        case kTimestamp:
        case kTimestampTz:
            result.columnTypes << FieldType::DateTime;
            break;
        case kBytea:
            result.columnTypes << FieldType::Blob;
            break;
        default:
            result.columnTypes << FieldType::Text;
        }
    }
    const int rows = PQntuples(r);
    result.rows.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QVector<QVariant> values(columns);
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(r, row, c))
                continue;
            const char* text = PQgetvalue(r, row, c);
            switch (types[size_t(c)]) {
            case kInt2:
            case kInt4:
            case kInt8:
            case kOidType:
                values[c] = qlonglong(QByteArray(text).toLongLong());
                break;
            case kBool:
                values[c] = qlonglong(text[0] == 't' ? 1 : 0);
                break;
            case kNumeric:
            case kFloat4:
            case kFloat8:
                values[c] = QByteArray(text).toDouble();
                break;
            case kDate:
            case kTimestamp:
            case kTimestampTz:
                values[c] = dateTimeOf(text);
                break;
            case kBytea: {
                size_t length = 0;
                unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
                values[c] = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
                PQfreemem(bytes);
                break;
            }
            default:
                values[c] = QString::fromUtf8(text, PQgetlength(r, row, c));
            }
        }
        result.rows.push_back(std::move(values));
    }
    result.rowsAffected = step.returnsRows ? 0 : QByteArray(PQcmdTuples(r)).toLongLong();
    return result;
}

bool PostgresEngine::connectionLost() const {
    return PQstatus(m_conn) != CONNECTION_OK;
}

bool PostgresEngine::inOuterTransaction() {
    return PQtransactionStatus(m_conn) != PQTRANS_IDLE;
}

void PostgresEngine::begin() {
    executeScript(QStringLiteral("BEGIN"));
}

void PostgresEngine::execute(const QString& sql) {
    executeScript(sql);
    if (sql == u"COMMIT")
        ++m_counters.commits;
}

void PostgresEngine::rollbackQuietly(const QString& sql) {
    ++m_counters.roundTrips;
    PQclear(PQexec(m_conn, sql.toUtf8().constData()));
}

void PostgresEngine::setClockOffsetDays(double days) {
    exec(QStringLiteral("SELECT set_config('station.clock_offset_days', $1::text, false)"),
         {QString::fromLatin1(doubleText(days))}, QString());
    m_clockOffsetDays = days;
}
