// A picture of the station window on a host database, for reviewing the layout without a display.
//
//   station_screenshot --db PATH --out FILE.png [--user NAME] [--line ID [--start]]
//
// Opens the session "Data_Base" on the database as the user (by default the operating-system
// login in upper case, as `station` does), shows the station window as the station would (the chosen line's
// list refreshed when --line is given; with --start its cycle started, as "Iniciar" does, and its links
// reported), waits until it has been laid out and painted, and saves it. Without a
// display it runs offscreen, as `station` does; there the screen is 1366x768. --help prints the usage. Exit
// status 2 on a usage error, 1 when the database or the picture fails.
#include "database_error.h"
#include "host_defaults.h"
#include "session.h"
#include "station_controller.h"
#include "station_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

namespace {

struct Options {
    QString db;
    QString out;
    QString user;
    int line = -1;
    bool start = false;
};

const char* const kUsage =
    "uso: station_screenshot --db ARQUIVO --out ARQUIVO.png [--user NOME] [--line ID [--start]]\n"
    "Uma imagem PNG da janela da estação sobre um banco de dados.\n"
    "\n"
    "opções:\n"
    "  --db ARQUIVO       o banco de dados da planta\n"
    "  --out ARQUIVO.png  onde gravar a imagem\n"
    "  --user NOME        o usuário do banco (por padrão o login em maiúsculas)\n"
    "  --line ID          a linha de produção escolhida na janela\n"
    "  --start            inicia o ciclo da linha, como \"Iniciar\", e mostra as suas ligações\n"
    "  -h, --help         mostra este uso\n";

int usage(const QString& message) {
    QTextStream(stderr) << "station_screenshot: " << message << "\n" << kUsage;
    return 2;
}

// The offscreen platform's screen is 800x600 unless told otherwise: give it the station's usual
// 1366x768 through a configuration file, before the application object reads the platform.
std::unique_ptr<QTemporaryDir> configureOffscreenScreen() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.startsWith("offscreen") || platform.contains("configfile"))
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>();
    const QString path = dir->filePath(QStringLiteral("offscreen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false,
                  "screens": [{"name": "station", "x": 0, "y": 0, "width": 1366, "height": 768,
                               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    return dir;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption dbOption(QStringLiteral("db"), QString(), QStringLiteral("ARQUIVO"));
    const QCommandLineOption outOption(QStringLiteral("out"), QString(), QStringLiteral("ARQUIVO"));
    const QCommandLineOption userOption(QStringLiteral("user"), QString(), QStringLiteral("NOME"));
    const QCommandLineOption lineOption(QStringLiteral("line"), QString(), QStringLiteral("ID"));
    const QCommandLineOption startOption(QStringLiteral("start"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({dbOption, outOption, userOption, lineOption, startOption, helpOption});
    const bool parsed = parser.parse(args);
    if (parser.isSet(helpOption)) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    if (const QString problem = commandLineProblem(parser, parsed); !problem.isEmpty())
        return usage(problem);
    Options options;
    options.db = parser.value(dbOption);
    options.out = parser.value(outOption);
    options.user = parser.value(userOption).toUpper();
    if (parser.isSet(lineOption)) {
        bool ok = false;
        options.line = parser.value(lineOption).toInt(&ok);
        if (!ok)
            return usage(QStringLiteral("--line espera um número"));
    }
    options.start = parser.isSet(startOption);
    if (options.start && options.line < 0)
        return usage(QStringLiteral("--start precisa de --line"));
    if (options.db.isEmpty() || options.out.isEmpty())
        return usage(QStringLiteral("--db e --out são obrigatórios"));
    if (!QFileInfo::exists(options.db)) {
        QTextStream(stderr) << "station_screenshot: banco de dados não encontrado: " << options.db << "\n";
        return 1;
    }
    if (options.user.isEmpty())
        options.user = defaultDatabaseUser();

    useOffscreenWithoutDisplay();
    const auto offscreenConfig = configureOffscreenScreen();
    QApplication app(argc, argv);

    try {
        Session session(QStringLiteral("Data_Base"));
        session.open(options.db, options.user);

        TF_ProducaoAutomatizada window;
        window.show();
        if (options.line >= 0) {
            if (!window.controller().selectLineById(options.line))
                throw std::runtime_error(QStringLiteral("a linha %1 não é do usuário %2")
                                             .arg(options.line)
                                             .arg(options.user)
                                             .toStdString());
            window.controller().refreshList();
        }
        if (options.start) {
            // The cycle opens the line's devices; each link says how it stands once it has been
            // tried, and stands so for a moment.
            StationController& controller = window.controller();
            // A warning of the start (a peer that is not there) is a message box: it is read and
            // closed, as the operator would, so that the window itself is pictured.
            QTimer dismiss;
            QObject::connect(&dismiss, &QTimer::timeout, &dismiss, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->accept();
            });
            dismiss.start(100);
            controller.toggleCycle();
            QEventLoop waiting;
            QElapsedTimer quiet;
            quiet.start();
            QObject::connect(&controller, &StationController::linkChanged, &waiting, [&] { quiet.restart(); });
            QElapsedTimer bound;
            bound.start();
            while (bound.elapsed() < 15000 && (controller.links().isEmpty() || quiet.elapsed() < 1000))
                waiting.processEvents(QEventLoop::AllEvents, 50);
        }

        // Laid out and painted: the window is exposed and every posted event (layout requests,
        // the list's row heights, updates) has been handled.
        QEventLoop loop;
        for (int round = 0; round < 100 && !(window.windowHandle() && window.windowHandle()->isExposed());
             ++round)
            loop.processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents();
        loop.processEvents();

        const QPixmap picture = window.grab();
        if (!picture.save(options.out, "PNG"))
            throw std::runtime_error(
                QStringLiteral("não foi possível gravar %1").arg(options.out).toStdString());
        QTextStream(stdout) << options.out << " (" << picture.width() << "x" << picture.height() << ")\n";
    } catch (const std::exception& e) {
        QTextStream(stderr) << "station_screenshot: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    return 0;
}
