// station: the host program. It creates and queries the embedded plant database, and loads the
// production module the way the plant's ERP does.
#include "arguments.h"
#include "database_commands.h"
#include "database_error.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

const char* const kUsage =
    "uso:\n"
    "  station db init --db ARQUIVO [--demo] [--user NOME]\n"
    "  station sql --db ARQUIVO (-c COMANDO | -f ARQUIVO) [--param NOME=VALOR ...] [--user NOME]\n";

int dispatch(const QStringList& args) {
    if (args.isEmpty())
        throw UsageError(QString::fromUtf8(kUsage).trimmed());
    const QString command = args.first();
    if (command == u"db")
        return runDbCommand(args.mid(1));
    if (command == u"sql")
        return runSqlCommand(args.mid(1));
    throw UsageError(
        QStringLiteral("comando desconhecido: %1\n%2").arg(command, QString::fromUtf8(kUsage).trimmed()));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    try {
        return dispatch(app.arguments().mid(1));
    } catch (const UsageError& e) {
        err << "station: " << e.message() << '\n';
        return 2;
    } catch (const DatabaseError& e) {
        err << "station: " << e.message() << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << "station: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
}
