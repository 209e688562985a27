#include "connection.h"

#include <QVariant>

#include "database_error.h"
#include "day_count.h"
#include "host_routines.h"
#include "oracle_functions.h"
#include "sql_value.h"
#include "sqlite_util.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace connection {
namespace {

// The login and the routines' session state (company) live in a temporary table of the
// connection, so that a module that adopts the host's handle finds them there.
const char* const kStateTable = "CREATE TEMP TABLE IF NOT EXISTS ora_session_state ("
                                "name TEXT PRIMARY KEY, value)";

void sysdateFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_double(ctx, now(static_cast<const Context*>(sqlite3_user_data(ctx))));
}

void userFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    const QByteArray user = static_cast<const Context*>(sqlite3_user_data(ctx))->user.toUtf8();
    sqlite3_result_text(ctx, user.constData(), user.size(), SQLITE_TRANSIENT);
}

// Oracle's `||`: NULL counts as empty text, and the result is NULL only when both are.
void concatFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const bool leftNull = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    const bool rightNull = sqlite3_value_type(argv[1]) == SQLITE_NULL;
    if (leftNull && rightNull) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString text = sqlite::oracleText(argv[0]) + sqlite::oracleText(argv[1]);
    if (text.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
}

// A date text written into a DATE column becomes a day count (see the schema's triggers).
void dateTextFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString text = sqlite::oracleText(argv[0]);
    const QDateTime dt = sqlvalue::parseDateText(text);
    if (!dt.isValid()) {
        const QByteArray message =
            QStringLiteral("ORA-01843: '%1' não é uma data no formato dd/mm/aaaa [hh:mm:ss]")
                .arg(text)
                .toUtf8();
        sqlite3_result_error(ctx, message.constData(), message.size());
        return;
    }
    sqlite3_result_double(ctx, daycount::fromDateTime(dt));
}

// Whether this process may write the file and create the WAL files beside it. access() also
// answers for a read-only mount and an immutable file, which stop root as well.
bool canWrite(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(file.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
#else
    const QFileInfo info(path);
    return info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
#endif
}

sqlite3* openHandle(const QString& path, const QByteArray& name, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw DatabaseError(DatabaseError::Category::Connection,
                            QStringLiteral("não foi possível abrir o banco de dados %1: %2").arg(path, why),
                            rc);
    }
    sqlite3_busy_timeout(db, 10000);
    return db;
}

// The first read tells a file that is not a database, or one that cannot be read where it is.
int firstRead(sqlite3* db) {
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) & 0xff;
}

} // namespace

double now(const Context* context) {
    return daycount::fromDateTime(QDateTime::currentDateTime()) + (context ? context->clockOffsetDays : 0);
}

void install(sqlite3* db, Context* context) {
    sqlite3_busy_timeout(db, 10000);
    sqlite::exec(db, "PRAGMA case_sensitive_like = ON");
    if (!oracle::registerFunctions(db))
        throw DatabaseError(DatabaseError::Category::Other,
                            QStringLiteral("falha ao registrar as funções Oracle na conexão"));
    const int flags = SQLITE_UTF8;
    sqlite3_create_function_v2(db, "sysdate", 0, flags, context, sysdateFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_user", 0, flags, context, userFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_concat", 2, flags | SQLITE_DETERMINISTIC, nullptr, concatFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_date_text", 1, flags | SQLITE_DETERMINISTIC, nullptr,
                               dateTextFunction, nullptr, nullptr, nullptr);
    hostroutines::install(db, context);
}

sqlite3* open(const QString& path, const QString& user, OpenMode mode, Context* context) {
    if (mode == OpenMode::ExistingOnly && !QFileInfo::exists(path))
        throw DatabaseError(DatabaseError::Category::Connection,
                            QStringLiteral("arquivo de banco de dados não encontrado: %1").arg(path));
    // A file this process cannot write (a read-only mount, no permission) is opened for reading
    // only: SQLite would otherwise fail the first read for want of the WAL index beside it.
    const bool readOnly = QFileInfo::exists(path) && !canWrite(path);
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    if (readOnly) {
        db = openHandle(path, path.toUtf8(), SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
        rc = firstRead(db);
        if (rc != SQLITE_OK && rc != SQLITE_NOTADB) {
            // The folder cannot hold the WAL index either. Read the file as it stands, unless
            // a writer left changes in its -wal file that such a read would not see.
            sqlite3_close_v2(db);
            db = nullptr;
            const QFileInfo wal(path + QStringLiteral("-wal"));
            if (wal.exists() && wal.size() > 0)
                throw DatabaseError(
                    DatabaseError::Category::Connection,
                    QStringLiteral("o banco de dados %1 não pode ser gravado e tem alterações "
                                   "pendentes em %2; abra-o onde possa ser gravado")
                        .arg(path, wal.fileName()),
                    rc);
            const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
                                       .toString(QUrl::FullyEncoded)
                                       .toUtf8() +
                                   "?immutable=1";
            db = openHandle(path, uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX);
            rc = firstRead(db);
        }
    } else {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
        if (mode == OpenMode::CreateIfMissing)
            flags |= SQLITE_OPEN_CREATE;
        db = openHandle(path, path.toUtf8(), flags);
        rc = firstRead(db);
    }
    try {
        if (rc == SQLITE_NOTADB)
            throw DatabaseError(DatabaseError::Category::Connection,
                                QStringLiteral("o arquivo %1 não é um banco de dados").arg(path), rc);
        if (rc != SQLITE_OK)
            throw sqlite::error(db, rc,
                                readOnly ? QStringLiteral("%1, que não pode ser gravado").arg(path) : path);
        if (!readOnly) {
            sqlite::exec(db, "PRAGMA journal_mode = WAL");
            sqlite::exec(db, "PRAGMA synchronous = FULL");
        }
        // The temporary database is writable even when the file is not.
        sqlite::exec(db, kStateTable);
        sqlite::Statement store(db,
                                "INSERT OR REPLACE INTO ora_session_state(name, value) VALUES ('USER', ?1)");
        store.bindText(1, user);
        store.step();
        context->user = user;
        install(db, context);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

bool isReadOnly(sqlite3* db) {
    return db && sqlite3_db_readonly(db, "main") == 1;
}

void writeHostSessionParams(sqlite3* db, const QList<QPair<QString, QString>>& params) {
    sqlite::exec(db, "DELETE FROM velda__velda_session WHERE name LIKE '*BDE*%'");
    int position = 0;
    for (const auto& [name, value] : params) {
        sqlite::Statement insert(
            db, "INSERT INTO velda__velda_session (name, c_value, n_value) VALUES (?1, ?2, ?3)");
        insert.bindText(1, QStringLiteral("*BDE*") + name);
        insert.bindText(2, value);
        insert.bindInt64(3, ++position);
        insert.step();
    }
}

namespace {

// A value of the session's state; Null when it was never set. The state table is made when the
// connection opens; a connection made elsewhere gets it here, once. The read is the context's
// kept statement when there is a context, else one prepared for this call.
QVariant sessionState(sqlite3* db, const char* name, Context* context) {
    // Bind, step and reset are one read: no other thread may use the kept statement meanwhile.
    sqlite3_mutex_enter(sqlite3_db_mutex(db));
    sqlite3_stmt* read = context ? context->stateRead : nullptr;
    if (!read && sqlite3_prepare_v3(db, "SELECT value FROM ora_session_state WHERE name = ?1", -1,
                                    context ? SQLITE_PREPARE_PERSISTENT : 0, &read, nullptr) != SQLITE_OK) {
        sqlite3_finalize(read);
        sqlite3_mutex_leave(sqlite3_db_mutex(db));
        sqlite::exec(db, kStateTable);
        return QVariant();
    }
    sqlite3_bind_text(read, 1, name, -1, SQLITE_STATIC);
    QVariant value;
    if (sqlite3_step(read) == SQLITE_ROW && sqlite3_column_type(read, 0) != SQLITE_NULL)
        value = sqlite3_column_type(read, 0) == SQLITE_TEXT
                    ? QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0))))
                    : QVariant(sqlite3_column_double(read, 0));
    if (context) {
        sqlite3_reset(read);
        sqlite3_clear_bindings(read);
        context->stateRead = read;
    } else {
        sqlite3_finalize(read);
    }
    sqlite3_mutex_leave(sqlite3_db_mutex(db));
    return value;
}

} // namespace

QString loginUser(sqlite3* db) {
    return sessionState(db, "USER", nullptr).toString();
}

double currentCompany(sqlite3* db, Context* context) {
    return sessionState(db, "EMPRESA", context).toDouble();
}

void release(Context* context) {
    if (!context)
        return;
    sqlite3_finalize(context->stateRead);
    context->stateRead = nullptr;
    context->routineStatements.finalizeAll();
}

void setCurrentCompany(sqlite3* db, double company) {
    sqlite::exec(db, kStateTable);
    sqlite::Statement store(db,
                            "INSERT OR REPLACE INTO ora_session_state(name, value) VALUES ('EMPRESA', ?1)");
    store.bindDouble(1, company);
    store.step();
}

} // namespace connection
