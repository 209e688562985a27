#include "host_database.h"

#include "database_error.h"
#include "oracle_dialect.h"
#include "postgres_engine.h"
#include "session.h"
#include "sqlite_engine.h"
#include "sqlite_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

extern const char* const kHostSchemaSql;
extern const char* const kLabelJournalSql;
extern const char* const kLabelStatesSql;
extern const char* const kDemoPlantSql;
extern const char* const kProducedTotalsSql;
extern const char* const kServerSupportSql;

namespace hostdb {
namespace {

// Date columns take the session's date text ("dd/mm/yyyy[ hh:mm:ss]") and keep it as a day count,
// as Oracle converts it. Every table's, or only `onlyTable`'s (a table added to an older file).
void createDateTriggers(sqlite3* db, const QString& onlyTable = QString()) {
    QStringList tables;
    {
        sqlite::Statement list(db, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                   "AND name NOT LIKE 'sqlite%' AND name NOT LIKE 'ora%' ORDER BY name");
        while (list.step())
            if (onlyTable.isEmpty() || list.columnText(0) == onlyTable)
                tables << list.columnText(0);
    }
    for (const QString& table : tables) {
        QStringList dateColumns;
        sqlite::Statement info(db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
        while (info.step())
            if (info.columnText(2).toUpper().contains(u"DATE"))
                dateColumns << info.columnText(1);
        for (const QString& column : dateColumns) {
            const QString body = QStringLiteral("WHEN typeof(NEW.\"%2\") = 'text' BEGIN UPDATE \"%1\" SET "
                                                "\"%2\" = ora_date_text(NEW.\"%2\") "
                                                "WHERE rowid = NEW.rowid; END")
                                     .arg(table, column);
            sqlite::exec(db, QStringLiteral("CREATE TRIGGER \"%1__%2__ins\" AFTER INSERT ON \"%1\" %3")
                                 .arg(table, column, body)
                                 .toUtf8()
                                 .constData());
            sqlite::exec(db,
                         QStringLiteral("CREATE TRIGGER \"%1__%2__upd\" AFTER UPDATE OF \"%2\" ON \"%1\" %3")
                             .arg(table, column, body)
                             .toUtf8()
                             .constData());
        }
    }
}

} // namespace

void runScript(Session& session, const QString& script, const QVector<ScriptParam>& params) {
    QVector<Bind> binds;
    for (const ScriptParam& p : params)
        binds.push_back(Bind{p.name, p.value});
    Transaction unit(session);
    for (const QString& statement : dialect::splitScript(script))
        session.run(statement, binds);
    unit.commit();
}

void createSchema(Session& session) {
    Transaction unit(session);
    runScript(session, QString::fromUtf8(kHostSchemaSql));
    runScript(session, QString::fromUtf8(kLabelJournalSql));
    runScript(session, QString::fromUtf8(kLabelStatesSql));
    if (session.target() == dialect::Target::Postgres) {
        // The server's script: statements end at lines of "--;", as its function bodies hold ';'.
        // A piece of comments only is no statement (the server refuses an empty one).
        static const QRegularExpression statementLine(QStringLiteral("^\\s*[A-Z]"),
                                                      QRegularExpression::MultilineOption);
        for (const QString& statement : QString::fromUtf8(kServerSupportSql).split(QStringLiteral("\n--;")))
            if (statement.contains(statementLine))
                session.executeNative(statement);
        session.executeNative(
            QStringLiteral("CREATE TABLE station_schema_version (version integer NOT NULL); "
                           "INSERT INTO station_schema_version VALUES (%1)")
                .arg(kSchemaVersion));
        unit.commit();
        return;
    }
    sqlite::exec(session.handle(), kProducedTotalsSql);
    createDateTriggers(session.handle());
    sqlite::exec(session.handle(),
                 QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion).toUtf8().constData());
    unit.commit();
}

int schemaVersion(sqlite3* db) {
    sqlite::Statement pragma(db, "PRAGMA user_version");
    return pragma.step() ? int(pragma.columnInt64(0)) : -1;
}

int schemaVersion(Session& session) {
    session.connect();
    if (session.target() != dialect::Target::Postgres)
        return schemaVersion(session.handle());
    const ResultSet made = session.run(QStringLiteral(
        "select count(*) from information_schema.tables where table_name = 'station_schema_version'"));
    if (made.rows.isEmpty() || made.rows[0][0].toLongLong() == 0)
        return 0;
    const ResultSet version = session.run(QStringLiteral("select max(version) from station_schema_version"));
    return version.rows.isEmpty() ? 0 : version.rows[0][0].toInt();
}

void checkServerSchema(Session& session, const QString& server) {
    int version = schemaVersion(session);
    if (version == kSchemaVersion)
        return;
    if (version == 0)
        throw DatabaseError(DatabaseError::Category::NotFound,
                            QStringLiteral("o banco %1 não tem o esquema do host; crie-o com "
                                           "\"station db init --db %2\"")
                                .arg(server, server));
    if (version == 2 || version == 3) {
        // Stations of a plant may start together: the first to hold the version's table brings
        // the schema up to date, the others find it done.
        Transaction unit(session);
        session.executeNative(QStringLiteral("LOCK TABLE station_schema_version IN EXCLUSIVE MODE"));
        version = schemaVersion(session);
        if (version == 2) {
            runScript(session, QString::fromUtf8(kLabelJournalSql)); // version 3: the label journal
            version = 3;
        }
        if (version == 3) {
            runScript(session, QString::fromUtf8(kLabelStatesSql)); // version 4: its labels by state
            version = 4;
        }
        session.executeNative(QStringLiteral("UPDATE station_schema_version SET version = %1").arg(version));
        unit.commit();
        version = schemaVersion(session);
        if (version == kSchemaVersion)
            return;
    }
    throw DatabaseError(
        DatabaseError::Category::Other,
        QStringLiteral("o banco %1 tem a versão de esquema %2, e este programa usa a versão %3: "
                       "foi criado por outra versão do programa")
            .arg(server)
            .arg(version)
            .arg(kSchemaVersion));
}

bool bringSchemaUpToDate(sqlite3* db, const QString& path) {
    int version = schemaVersion(db);
    if (version == kSchemaVersion)
        return false;
    if (version < 1 || version > kSchemaVersion)
        throw DatabaseError(
            DatabaseError::Category::Other,
            QStringLiteral("o banco %1 tem a versão de esquema %2, e este programa usa a versão %3: "
                           "foi criado por outra versão do programa; crie um novo com "
                           "\"station db init --db ARQUIVO\"")
                .arg(path)
                .arg(version)
                .arg(kSchemaVersion));
    // Each version's step in turn, all in one unit.
    sqlite::exec(db, "BEGIN IMMEDIATE");
    try {
        if (version == 1) {
            // Version 2 added the items' produced totals; the box records already there are summed.
            sqlite::exec(db, kProducedTotalsSql);
            // The index that summed them each time is no longer read.
            sqlite::exec(db, "DROP INDEX IF EXISTS velda_pcp__ix_lote_entrada_item");
            version = 2;
        }
        SqliteEngine engine(db);
        const auto runScriptOnFile = [&engine](const char* text) {
            const QString script = QString::fromUtf8(text);
            for (const QString& statement : dialect::splitScript(script))
                for (const dialect::Step& step : dialect::translate(statement)->steps)
                    engine.runStep(step, {}, statement);
        };
        if (version == 2) {
            // Version 3 added the label journal.
            runScriptOnFile(kLabelJournalSql);
            createDateTriggers(db, QStringLiteral("velda_pcp__fila_etiqueta"));
            version = 3;
        }
        if (version == 3) {
            // Version 4 indexed the journal's labels by state and day.
            runScriptOnFile(kLabelStatesSql);
            version = 4;
        }
        sqlite::exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version).toUtf8().constData());
        sqlite::exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return true;
}

QVector<DemoReading> addDemoPlant(Session& session, const QString& stationName, const QString& user,
                                  const DemoDevices& devices) {
    const QString script = QString::fromUtf8(kDemoPlantSql);
    runScript(session, script,
              {{QStringLiteral("estacao"), stationName},
               {QStringLiteral("usuario"), user},
               {QStringLiteral("impressora"), devices.printerFile},
               {QStringLiteral("porta_balanca"), devices.scalePort},
               {QStringLiteral("porta_leitor"), devices.readerPort}});

    // The script names, in comments "-- reading <line id>: <reading>", what each line accepts.
    QVector<DemoReading> readings;
    static const QRegularExpression line(QStringLiteral("^--\\s*reading\\s+(\\d+)\\s*:\\s*(.+?)\\s*$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        DemoReading r;
        r.lineId = m.captured(1).toInt();
        r.reading = m.captured(2);
        const ResultSet row = session.run(
            QStringLiteral("select descricao, fornecedor_esteira_automat from velda_pcp.linha_producao "
                           "where id_linha_producao = :id"),
            {Bind{QStringLiteral("id"), r.lineId}});
        if (!row.rows.isEmpty()) {
            r.line = row.rows[0][0].toString();
            r.supplier = row.rows[0][1].toString();
        }
        readings << r;
    }
    return readings;
}

namespace {

// A file named after the database, in its folder: build/demo.db and "-balanca" give build/demo-balanca.
QString besideDatabase(const QString& databasePath, const QString& suffix) {
    const QFileInfo database(databasePath);
    return database.absoluteDir().filePath(database.completeBaseName() + suffix);
}

} // namespace

QString demoPrinterFile(const QString& databasePath) {
    return besideDatabase(databasePath, QStringLiteral("-etiquetas.zpl"));
}

QString demoScalePort(const QString& databasePath) {
    return besideDatabase(databasePath, QStringLiteral("-balanca"));
}

QString demoReaderPort(const QString& databasePath) {
    return besideDatabase(databasePath, QStringLiteral("-leitor"));
}

DemoDevices demoDevices(const QString& databasePath) {
    return {demoPrinterFile(databasePath), demoScalePort(databasePath), demoReaderPort(databasePath)};
}

QVector<DemoReading> createServerDatabase(const QString& connectionText, const QString& user, bool demo,
                                          const QString& stationName, const DemoDevices& devices) {
    Session session(QStringLiteral("host_database_init"));
    session.openServer(connectionText, user);
    if (schemaVersion(session) != 0)
        throw DatabaseError(DatabaseError::Category::Other,
                            QStringLiteral("o banco %1 já tem o esquema do host; escolha outro banco ou "
                                           "apague-o antes")
                                .arg(PostgresEngine::describe(connectionText)));
    // One unit: a failure leaves the database as it was.
    Transaction unit(session);
    createSchema(session);
    QVector<DemoReading> readings;
    if (demo)
        readings = addDemoPlant(session, stationName, user, devices);
    unit.commit();
    return readings;
}

QVector<DemoReading> createDatabaseFile(const QString& path, const QString& user, bool demo,
                                        const QString& stationName) {
    if (QFileInfo::exists(path))
        throw DatabaseError(
            DatabaseError::Category::Other,
            QStringLiteral("o arquivo %1 já existe; escolha outro caminho ou apague-o antes").arg(path));
    const QString building = path + QStringLiteral(".criando");
    auto removeBuilding = [&] {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(building + suffix);
    };
    removeBuilding();
    QVector<DemoReading> readings;
    try {
        Session session(QStringLiteral("host_database_init"));
        session.open(building, user, connection::OpenMode::CreateIfMissing);
        createSchema(session);
        if (demo)
            readings = addDemoPlant(session, stationName, user, demoDevices(path));
        session.close();
    } catch (...) {
        removeBuilding();
        throw;
    }
    // What a database deleted by hand left beside it (its log, its shared index, its journal) would
    // be played into the new file on its first opening: it goes first.
    for (const QString& suffix :
         {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (QFileInfo::exists(path + suffix) && !QFile::remove(path + suffix)) {
            removeBuilding();
            throw DatabaseError(DatabaseError::Category::Connection,
                                QStringLiteral("não foi possível apagar %1, que sobrou de um banco de dados "
                                               "apagado")
                                    .arg(path + suffix));
        }
    }
    if (!QFile::rename(building, path)) {
        removeBuilding();
        throw DatabaseError(DatabaseError::Category::Connection,
                            QStringLiteral("não foi possível gravar o banco de dados em %1").arg(path));
    }
    return readings;
}

} // namespace hostdb
