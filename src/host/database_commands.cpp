#include "database_commands.h"

#include "arguments.h"
#include "database_error.h"
#include "host_database.h"
#include "module_settings.h"
#include "oracle_dialect.h"
#include "plant_session.h"
#include "postgres_engine.h"
#include "query_helpers.h"
#include "session.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// A value given on the command line: a number binds as float, `date:dd/mm/yyyy[ hh:mm:ss]` as a
// date, anything else as text.
QVariant parameterValue(const QString& text) {
    if (text.startsWith(QStringLiteral("date:"))) {
        const QDateTime dt = sqlvalue::parseDateText(text.mid(5));
        if (!dt.isValid())
            throw UsageError(
                QStringLiteral("data inválida em --param: %1 (use date:dd/mm/aaaa[ hh:mm:ss])").arg(text));
        return dt;
    }
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    if (isNumber)
        return number;
    return text;
}

void printResult(const QString& statement, const ResultSet& result) {
    if (result.columnNames.isEmpty()) {
        const QString first = statement.trimmed().section(u' ', 0, 0).toUpper();
        if (first == u"INSERT" || first == u"UPDATE" || first == u"DELETE")
            out() << result.rowsAffected << " linha(s) afetada(s)\n";
        else if (first.startsWith(u"BEGIN"))
            out() << "Bloco executado.\n";
        else
            out() << "Comando executado.\n";
        return;
    }
    out() << result.columnNames.join(u'\t') << '\n';
    for (const auto& row : result.rows) {
        QStringList cells;
        for (const QVariant& v : row)
            cells << sqlvalue::toText(v);
        out() << cells.join(u'\t') << '\n';
    }
}

// The database a server connection names, for the demo's device files.
QString serverDatabaseName(const QString& connectionText) {
    const QString described = PostgresEngine::describe(connectionText);
    const QString name = described.mid(described.lastIndexOf(u'/') + 1);
    return name.isEmpty() ? QStringLiteral("postgres") : name;
}

} // namespace

int runDbCommand(const QStringList& args) {
    if (args.isEmpty() || args.first() != u"init")
        throw UsageError(QStringLiteral("station db espera o subcomando init"),
                         commandUsage(QStringLiteral("db init")));
    const Arguments options(QStringLiteral("db init"), args.mid(1));
    const QString path = options.required(QStringLiteral("--db"));
    const bool demo = options.has(QStringLiteral("--demo"));
    const bool server = Session::isServerConnection(path);
    // A server's demo devices are files in the current folder, named after its database.
    const auto readings =
        server ? hostdb::createServerDatabase(path, options.user(), demo, GetStationName(),
                                              hostdb::demoDevices(QDir::current().filePath(
                                                  serverDatabaseName(path) + QStringLiteral(".db"))))
               : hostdb::createDatabaseFile(path, options.user(), demo, GetStationName());
    out() << "Banco de dados criado: " << (server ? PostgresEngine::describe(path) : path) << '\n';
    if (demo) {
        out() << "Planta de demonstração para a estação " << GetStationName() << " e o usuário "
              << options.user() << ".\nLeituras aceitas, uma por linha de produção:\n";
        for (const auto& r : readings)
            out() << "  linha " << r.lineId << " (" << r.line << ", "
                  << (r.supplier.isEmpty() ? QStringLiteral("balança e leitor seriais") : r.supplier)
                  << "): " << r.reading << '\n';
    }
    out().flush();
    return 0;
}

int runSqlCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("sql"), args);
    const QString path = options.database();
    QStringList statements;
    if (options.has(QStringLiteral("-c")) == options.has(QStringLiteral("-f")))
        throw UsageError(QStringLiteral("informe um comando com -c ou um arquivo com -f"));
    if (options.has(QStringLiteral("-c"))) {
        statements << options.required(QStringLiteral("-c"));
    } else {
        QFile file(options.required(QStringLiteral("-f")));
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("não foi possível ler o arquivo %1").arg(file.fileName()));
        statements = dialect::splitScript(QString::fromUtf8(file.readAll()));
    }
    QVector<Bind> binds;
    for (const QString& p : options.values(QStringLiteral("--param"))) {
        const int eq = p.indexOf(u'=');
        if (eq <= 0)
            throw UsageError(QStringLiteral("--param espera NOME=VALOR, não '%1'").arg(p));
        binds.push_back(Bind{p.left(eq), parameterValue(p.mid(eq + 1))});
    }

    Session session(QStringLiteral("station_sql"));
    openPlantSession(session, path, options.user(), hostSettings());
    if (session.isReadOnly())
        QTextStream(stderr) << "Aviso: o banco de dados " << path
                            << " não pode ser gravado; aberto somente para leitura.\n";
    // Everything the command runs is one unit: a failing statement leaves nothing half-written.
    QVector<ResultSet> results;
    {
        Transaction unit(session);
        for (const QString& statement : statements)
            results << session.run(statement, binds);
        unit.commit();
    }
    for (int i = 0; i < results.size(); ++i)
        printResult(statements[i], results[i]);
    out().flush();
    return 0;
}
