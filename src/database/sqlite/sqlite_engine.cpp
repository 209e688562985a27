/*
 * Runs the steps that the dialect code makes from Oracle SQL on one SQLite connection and hands
 * back typed rows. runStep is the centre: it takes a kept statement from prepare, binds the
 * parameters, steps once, settles a type for the columns and then reads the rows with those types.
 * Kept statements and their declared types share one lifetime and are dropped together. Dates
 * travel as day counts, so the column type decides whether a stored number comes back as a date.
 * The connection is either opened here or lent by a host, and that settles who closes it.
 */
#include "sqlite_engine.h"

#include "database_error.h"
#include "sqlite_util.h"

#include <cctype>
#include <cstring>
#include <sqlite3.h>

namespace {

// Whether `word` (upper case) is in the declared type, read without regard to case.
bool declares(const char* declared, const char* word) {
    const size_t length = std::strlen(word);
    // Tries a match from each position, so the word may stand anywhere: CHAR is found in
    // "varchar2(20)". The inner loop stops at the terminating zero and never reads past it.
    for (const char* at = declared; *at; ++at) {
        size_t i = 0;
        while (i < length && at[i] && std::toupper(static_cast<unsigned char>(at[i])) == word[i])
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

// The order of the tests decides when a declaration holds several words: DATETIME and TIMESTAMP
// stop at the first test, and a name holding both INT and CHAR is an integer. NUMBER(10) matches
// NUM and is therefore Float, whatever its scale.
FieldType typeFromDeclaration(const char* declared) {
    // SQLite gives no declared type for a column that is an expression rather than a plain table
    // column.
    if (!declared)
        return FieldType::Unknown;
    if (declares(declared, "DATE") || declares(declared, "TIME"))
        return FieldType::DateTime;
    if (declares(declared, "INT"))
        return FieldType::Integer;
    if (declares(declared, "REAL") || declares(declared, "FLOA") || declares(declared, "DOUB") ||
        declares(declared, "NUM"))
        return FieldType::Float;
    if (declares(declared, "CHAR") || declares(declared, "TEXT") || declares(declared, "CLOB"))
        return FieldType::Text;
    if (declares(declared, "BLOB"))
        return FieldType::Blob;
    return FieldType::Unknown;
}

void bindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
    const sqlvalue::BoundValue bound = sqlvalue::boundValue(value);
    switch (bound.kind) {
    case sqlvalue::BoundValue::Kind::Null:
        sqlite3_bind_null(stmt, index);
        return;
    case sqlvalue::BoundValue::Kind::Integer:
        sqlite3_bind_int64(stmt, index, bound.integer);
        return;
    case sqlvalue::BoundValue::Kind::Float:
        sqlite3_bind_double(stmt, index, bound.number);
        return;
    case sqlvalue::BoundValue::Kind::DateTime:
        sqlite3_bind_double(stmt, index, daycount::fromDateTime(bound.dateTime));
        return;
    case sqlvalue::BoundValue::Kind::Bytes:
        // SQLITE_TRANSIENT makes SQLite take its own copy. The bytes here and the UTF-8 text below
        // are locals that are gone before the statement is stepped.
        sqlite3_bind_blob(stmt, index, bound.bytes.constData(), int(bound.bytes.size()), SQLITE_TRANSIENT);
        return;
    case sqlvalue::BoundValue::Kind::Text: {
        const QByteArray utf8 = bound.text.toUtf8();
        sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return;
    }
    }
}

// SQLite types each value, not the column, so the stored class of this value picks the branch. The
// column type matters just for dates: a number is turned from a day count into a date, and text is
// parsed as one.
QVariant readValue(sqlite3_stmt* stmt, int column, FieldType type) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        if (type == FieldType::DateTime)
            return daycount::toDateTime(double(sqlite3_column_int64(stmt, column)));
        return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        if (type == FieldType::DateTime)
            return daycount::toDateTime(sqlite3_column_double(stmt, column));
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    default: {
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                              sqlite3_column_bytes(stmt, column));
        if (type == FieldType::DateTime) {
            const QDateTime dt = sqlvalue::parseDateText(text);
            if (dt.isValid())
                return dt;
        }
        // Text in a date column that does not parse is returned as it stands, so the caller still
        // sees what is stored.
        return text;
    }
    }
}

} // namespace

SqliteEngine::SqliteEngine(const QString& path, const QString& user, connection::OpenMode mode)
    : m_db(connection::open(path, user, mode, &m_context)), m_owned(true),
      m_checkpointer(std::make_unique<WalCheckpointer>(m_db)) {}

// Works on a handle the host owns, so m_owned stays false and the destructor leaves it open. The
// null test comes before any use of the handle, and the user is set before the context is
// installed.
SqliteEngine::SqliteEngine(sqlite3* hostHandle) : m_db(hostHandle), m_owned(false) {
    if (!hostHandle)
        throw DatabaseError(DatabaseError::Category::Connection, QStringLiteral("conexão do host nula"));
    m_context.user = connection::loginUser(hostHandle);
    connection::install(hostHandle, &m_context);
    m_checkpointer = std::make_unique<WalCheckpointer>(hostHandle);
}

SqliteEngine::~SqliteEngine() {
    m_checkpointer.reset(); // before the connection goes
    // Needed for a lent handle too: statements left open would make the host's own sqlite3_close
    // refuse with SQLITE_BUSY.
    finalizeStatements();
    connection::release(&m_context);
    if (m_owned)
        sqlite3_close_v2(m_db);
}

void SqliteEngine::finalizeStatements() {
    for (sqlite3_stmt* stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    // Cleared with the statements because the key is the statement's address. SQLite may give a
    // new statement the same address, which would then find the old one's types.
    m_declaredTypes.clear();
}

// Statements are kept by their exact SQL text and belong to this map, so callers reset them and
// must not finalize them. A text that fails to prepare is not kept.
sqlite3_stmt* SqliteEngine::prepare(const QString& sql) {
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return it.value();
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v3(m_db, utf8.constData(), utf8.size(), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw sqlite::error(m_db, rc);
    // With 500 kept, the next new text empties the whole map. The new statement is not yet in it
    // and survives, but any pointer obtained from an earlier call is dead from here on.
    if (m_statements.size() >= 500)
        finalizeStatements();
    m_statements.insert(sql, stmt);
    return stmt;
}

// Call this after the statement has been stepped, since SQLite prepares it anew inside the step
// when the schema has changed. A different re-prepare count means the kept types may be stale, so
// they are read again. The reference points into the map that finalizeStatements clears.
const QVector<FieldType>& SqliteEngine::declaredTypes(sqlite3_stmt* stmt) {
    DeclaredTypes& known = m_declaredTypes[stmt];
    const int reprepared = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (known.reprepared != reprepared) {
        known.reprepared = reprepared;
        known.types.clear();
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            known.types << typeFromDeclaration(sqlite3_column_decltype(stmt, c));
    }
    return known.types;
}
ResultSet SqliteEngine::runStep(const dialect::Step& step, const QVector<Bind>& binds,
                                const QString& oracleSql) {
    ResultSet result;
    auto fail = [&](int rc) { return sqlite::error(m_db, rc, statementForMessage(oracleSql)); };
    switch (step.kind) {
    case dialect::Step::Kind::Ignored:
        return result;
    case dialect::Step::Kind::CreateSequence: {
        sqlite::exec(m_db, "CREATE TABLE IF NOT EXISTS ora_sequences ("
                           "name TEXT PRIMARY KEY, last_value INTEGER NOT NULL, increment INTEGER NOT NULL)");
        sqlite::Statement insert(
            m_db, "INSERT INTO ora_sequences(name, last_value, increment) VALUES (?1, ?2, ?3)");
        insert.bindText(1, step.sequence);
        // Stored one increment below the start, because a draw adds before it returns. With start
        // 10 and increment 5 the row holds 5, the first draw gives 10 and the next 15.
        insert.bindInt64(2, step.start - step.increment);
        insert.bindInt64(3, step.increment);
        insert.step();
        return result;
    }
    case dialect::Step::Kind::SequenceDraw: {
        sqlite3_stmt* stmt = nullptr;
        try {
            stmt = prepare(QStringLiteral("UPDATE ora_sequences SET last_value = last_value + increment "
                                          "WHERE name = ?1 RETURNING last_value"));
        } catch (const DatabaseError&) {
            // The table is first made by CreateSequence, so before that the prepare fails and is
            // reported as a missing sequence.
            throw DatabaseError(
                DatabaseError::Category::NotFound,
                QStringLiteral("sequência inexistente: %1").arg(dialect::dottedName(step.sequence)));
        }
        const QByteArray name = step.sequence.toUtf8();
        sqlite3_bind_text(stmt, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
        ++m_statementsRun;
        // One step is enough: SQLite makes all the changes of an UPDATE with RETURNING before it
        // hands out the first row. The value has to be read before the reset, which discards that
        // row.
        const int rc = sqlite3_step(stmt);
        const qint64 value = sqlite3_column_int64(stmt, 0);
        if (sqlite3_get_autocommit(m_db))
            ++m_commits;
        sqlite3_reset(stmt);
        if (rc != SQLITE_ROW) {
            // SQLITE_DONE at once means that no row had this name; any other code is a real
            // failure.
            if (rc != SQLITE_DONE)
                throw fail(rc);
            throw DatabaseError(
                DatabaseError::Category::NotFound,
                QStringLiteral("sequência inexistente: %1").arg(dialect::dottedName(step.sequence)));
        }
        result.columnNames << step.alias;
        result.columnTypes << FieldType::Integer;
        result.rows.push_back({QVariant(qlonglong(value))});
        return result;
    }
    case dialect::Step::Kind::Statement:
        break;
    }

    sqlite3_stmt* stmt = nullptr;
    try {
        stmt = prepare(step.sql);
    } catch (const DatabaseError& e) {
        // Keeps the category and backend code, so callers can still tell errors apart, and adds
        // the Oracle statement to the message.
        throw DatabaseError(e.category(),
                            QStringLiteral("%1 (%2)").arg(e.message(), statementForMessage(oracleSql)),
                            e.backendCode());
    }
    const QVector<QVariant> boundValues = parameterValues(step, binds);
    // SQLite numbers parameters from 1, the vector from 0.
    for (int i = 0; i < boundValues.size(); ++i)
        bindValue(stmt, i + 1, boundValues[i]);
    ++m_statementsRun;

    // The columns are read after the first step: a statement whose tables were made again since it
    // was kept is prepared anew there, with the columns it has now.
    int rc = sqlite3_step(stmt);
    const int columns = sqlite3_column_count(stmt);
    QVector<bool> probe;
    if (!step.dateProbeSql.isEmpty()) {
        auto it = m_dateProbes.constFind(step.dateProbeSql);
        if (it == m_dateProbes.constEnd()) {
            sqlite3_stmt* p = nullptr;
            // The probe is prepared but never stepped; just the declared types of its columns are
            // wanted. If it cannot be prepared the list stays empty, which later reads as "not a
            // date", and that answer is kept as well.
            if (sqlite3_prepare_v2(m_db, step.dateProbeSql.toUtf8().constData(), -1, &p, nullptr) ==
                SQLITE_OK) {
                for (int c = 0; c < sqlite3_column_count(p); ++c)
                    probe << (typeFromDeclaration(sqlite3_column_decltype(p, c)) == FieldType::DateTime);
            }
            sqlite3_finalize(p);
            it = m_dateProbes.insert(step.dateProbeSql, probe);
        }
        probe = it.value();
    }
    // Moves on only at columns hinted DateIfSourceIsDate, as the probe has one column for each of
    // those. If columns 1 and 3 carry that hint, they read probe entries 0 and 1.
    int probeIndex = 0;
    const QVector<FieldType> declared = declaredTypes(stmt);
    for (int c = 0; c < columns; ++c) {
        result.columnNames << QString::fromUtf8(sqlite3_column_name(stmt, c));
        FieldType type = declared.value(c, FieldType::Unknown);
        if (c < step.dateHints.size()) {
            if (step.dateHints[c] == dialect::ColumnDateHint::Date)
                type = FieldType::DateTime;
            else if (step.dateHints[c] == dialect::ColumnDateHint::DateIfSourceIsDate &&
                     probe.value(probeIndex++, false))
                type = FieldType::DateTime;
            else if (step.dateHints[c] == dialect::ColumnDateHint::DateIfParameterIsDate) {
                // The hint counts parameters from 1, so 2 reads boundValues[1]. A number out of
                // range gives an empty value and leaves the type alone.
                const QVariant& bound = boundValues.value(step.hintParameters[c] - 1);
                if (bound.typeId() == QMetaType::QDateTime || bound.typeId() == QMetaType::QDate)
                    type = FieldType::DateTime;
            }
        }
        result.columnTypes << type;
    }

    // The first row is already there from the step above, so the loop reads before it steps again.
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = readValue(stmt, c, result.columnTypes[c]);
        result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        const DatabaseError error = fail(rc);
        // The statement stays in the map after a failure, so it is reset and its bindings dropped
        // for its next use.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        throw error;
    }
    // sqlite3_changes keeps the count of the last write, so after a query it would report an
    // earlier statement's rows.
    result.rowsAffected = step.returnsRows ? 0 : sqlite3_changes(m_db);
    if (sqlite3_get_autocommit(m_db) && !sqlite3_stmt_readonly(stmt))
        ++m_commits; // a write outside a unit commits by itself
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);

    // Columns of expressions take their type from what they hold.
    for (int c = 0; c < columns; ++c) {
        if (result.columnTypes[c] != FieldType::Unknown)
            continue;
        FieldType seen = FieldType::Unknown;
        for (const auto& row : std::as_const(result.rows)) {
            const QVariant& v = row[c];
            if (sqlvalue::isNull(v))
                continue;
            const FieldType t = v.typeId() == QMetaType::LongLong     ? FieldType::Integer
                                : v.typeId() == QMetaType::Double     ? FieldType::Float
                                : v.typeId() == QMetaType::QByteArray ? FieldType::Blob
                                                                      : FieldType::Text;
            // The first value that is not null sets the type, and only an integer can still widen
            // to Float: 1 then 2.5 gives Float, 1 then 'a' stays Integer. A column with nothing
            // but nulls stays Unknown.
            if (seen == FieldType::Unknown || (seen == FieldType::Integer && t == FieldType::Float))
                seen = t;
        }
        result.columnTypes[c] = seen;
    }
    return result;
}

// SQLite turns autocommit off from BEGIN until the commit or rollback, so this also sees a
// transaction the host opened on its own handle.
bool SqliteEngine::inOuterTransaction() {
    return !sqlite3_get_autocommit(m_db);
}

void SqliteEngine::begin() {
    // The write lock from the start: a unit never fails halfway for another writer.
    sqlite::exec(m_db, "BEGIN IMMEDIATE");
}

void SqliteEngine::execute(const QString& sql) {
    sqlite::exec(m_db, sql.toUtf8().constData());
    // Compared exactly, so "commit" in lower case or with a semicolon would not be counted.
    if (sql == u"COMMIT")
        ++m_commits;
}

EngineCounters SqliteEngine::counters() const {
    EngineCounters counted;
    counted.statements = m_statementsRun;
    counted.commits = m_commits;
    int written = 0;
    int highest = 0;
    // The final 0 leaves SQLite's counter running, so the figure is a total for the connection and
    // callers compare two readings.
    if (sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 0) == SQLITE_OK)
        counted.pagesWritten = written;
    return counted;
}

void SqliteEngine::rollbackQuietly(const QString& sql) {
    // The result is dropped on purpose: after some errors SQLite has already rolled back, and a
    // second rollback then fails harmlessly.
    sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}
