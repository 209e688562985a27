// A picture of the station window on a host database, for reviewing the layout without a display.
//
//   station_screenshot --db PATH --out FILE.png [--user NAME] [--line ID]
//
// Opens the session "Data_Base" on the database as the user (by default the operating-system
// login in upper case), shows the station window as the station would (the chosen line's list
// refreshed when --line is given), waits until it has been laid out and painted, and saves it.
// Under the offscreen platform the screen is 1366x768. Exit status 1 on a usage error, 2 when the
// database or the picture fails.
#include "database_error.h"
#include "session.h"
#include "station_controller.h"
#include "station_window.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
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
};

int usage(const QString& message) {
    QTextStream(stderr)
        << message << "\n"
        << "uso: station_screenshot --db ARQUIVO --out ARQUIVO.png [--user NOME] [--line ID]\n";
    return 1;
}

QString defaultUser() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return user.toUpper();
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
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == u"--db" && hasValue)
            options.db = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--out" && hasValue)
            options.out = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--user" && hasValue)
            options.user = QString::fromLocal8Bit(argv[++i]);
        else if (arg == u"--line" && hasValue) {
            bool ok = false;
            options.line = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (!ok)
                return usage(QStringLiteral("--line espera um número"));
        } else
            return usage(QStringLiteral("argumento inválido: %1").arg(arg));
    }
    if (options.db.isEmpty() || options.out.isEmpty())
        return usage(QStringLiteral("--db e --out são obrigatórios"));
    if (!QFileInfo::exists(options.db))
        return usage(QStringLiteral("banco de dados não encontrado: %1").arg(options.db));
    if (options.user.isEmpty())
        options.user = defaultUser();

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
        QTextStream(stderr) << QString::fromUtf8(e.what()) << "\n";
        return 2;
    }
    return 0;
}
