// station: the host program. It creates and queries the embedded plant database, and loads the
// production module the way the plant's ERP does.
#include "arguments.h"
#include "database_commands.h"
#include "database_error.h"
#include "module_commands.h"

#include <QApplication>
#include <QTextStream>
#include <memory>

namespace {

const char* const kUsage =
    "uso:\n"
    "  station db init --db ARQUIVO [--demo] [--user NOME]\n"
    "  station sql --db ARQUIVO (-c COMANDO | -f ARQUIVO) [--param NOME=VALOR ...] [--user NOME]\n"
    "  station open --db ARQUIVO [--modeless] [--language N] [--user NOME]\n"
    "  station run --db ARQUIVO --line ID [--user NOME]\n";

int dispatch(const QStringList& args) {
    if (args.isEmpty())
        throw UsageError(QString::fromUtf8(kUsage).trimmed());
    const QString command = args.first();
    if (command == u"db")
        return runDbCommand(args.mid(1));
    if (command == u"sql")
        return runSqlCommand(args.mid(1));
    if (command == u"open")
        return runOpenCommand(args.mid(1));
    if (command == u"run")
        return runRunCommand(args.mid(1));
    throw UsageError(
        QStringLiteral("comando desconhecido: %1\n%2").arg(command, QString::fromUtf8(kUsage).trimmed()));
}

} // namespace

// Loading the module needs the application object first; without a display it works offscreen.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[]) {
    const bool loadsModule = argc > 1 && (qstrcmp(argv[1], "open") == 0 || qstrcmp(argv[1], "run") == 0);
    if (!loadsModule)
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

int main(int argc, char* argv[]) {
    const auto app = makeApplication(argc, argv);
    QTextStream err(stderr);
    try {
        return dispatch(QCoreApplication::arguments().mid(1));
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
