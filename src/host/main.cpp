// station: the host program. It creates and queries the embedded plant database, and loads the
// production module the way the plant's ERP does.
#include "arguments.h"
#include "database_commands.h"
#include "database_error.h"
#include "host_defaults.h"
#include "label_commands.h"
#include "module_commands.h"
#include "simulate_command.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <memory>

namespace {

// The command being run, so that a usage error thrown deep in it still shows that command's usage.
QString g_command;

int dispatch(const QStringList& args) {
    if (args.isEmpty())
        throw UsageError(QStringLiteral("falta o comando"), programUsage());
    const QString command = args.first();
    if (command == u"--help" || command == u"-h" || command == u"help")
        throw HelpRequested(programUsage());
    if (command == u"db") {
        g_command = QStringLiteral("db init");
        if (args.size() > 1 && (args[1] == u"--help" || args[1] == u"-h"))
            throw HelpRequested(commandUsage(g_command));
        if (args.size() < 2 || args[1] != u"init")
            throw UsageError(QStringLiteral("station db espera o subcomando init"));
        return runDbCommand(args.mid(1));
    }
    g_command = command;
    if (command == u"sql")
        return runSqlCommand(args.mid(1));
    if (command == u"open")
        return runOpenCommand(args.mid(1));
    if (command == u"run")
        return runRunCommand(args.mid(1));
    if (command == u"search")
        return runSearchCommand(args.mid(1));
    if (command == u"simulate")
        return runSimulateCommand(args.mid(1));
    if (command == u"labels")
        return runLabelsCommand(args.mid(1));
    if (command == u"reprint")
        return runReprintCommand(args.mid(1));
    if (command == u"label")
        return runLabelCommand(args.mid(1));
    g_command.clear();
    throw UsageError(QStringLiteral("comando desconhecido: %1").arg(command), programUsage());
}

} // namespace

// Loading the module needs the application object first; without a display it works offscreen.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[]) {
    const bool loadsModule = argc > 1 && (qstrcmp(argv[1], "open") == 0 || qstrcmp(argv[1], "run") == 0 ||
                                          qstrcmp(argv[1], "search") == 0);
    // A label's picture draws its text with the system's fonts.
    if (argc > 1 && qstrcmp(argv[1], "label") == 0) {
        useOffscreenWithoutDisplay();
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    if (!loadsModule)
        return std::make_unique<QCoreApplication>(argc, argv);
    // A window nobody can see would wait for a person without a word: say so, and what to use.
    if (useOffscreenWithoutDisplay() && qstrcmp(argv[1], "open") == 0)
        QTextStream(stderr) << "station: sem tela, a janela roda fora da tela (offscreen) e ninguém a vê; "
                               "sem janela, use \"station run --db ARQUIVO --line ID\"\n";
    return std::make_unique<QApplication>(argc, argv);
}

int main(int argc, char* argv[]) {
    const auto app = makeApplication(argc, argv);
    QTextStream err(stderr);
    try {
        return dispatch(QCoreApplication::arguments().mid(1));
    } catch (const HelpRequested& help) {
        QTextStream(stdout) << help.usage() << '\n';
        return 0;
    } catch (const UsageError& e) {
        const QString usage = e.usage().isEmpty() ? commandUsage(g_command) : e.usage();
        err << "station: " << e.message() << '\n' << usage << '\n';
        return 2;
    } catch (const DatabaseError& e) {
        err << "station: " << e.message() << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << "station: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
}
