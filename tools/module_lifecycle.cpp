// Loads, uses and unloads the production module the way the station host does, one or more rounds
// in one process, so that a leak checker can tell whether anything of the module's own outlives
// its unloading (a leak then grows with the number of rounds).
//
//   module_lifecycle [--module PATH] [--rounds N] [--no-cycle]
//
// --module  the module's shared library; by default the one in the station program's build folder.
// --rounds  load/use/unload rounds in this process (default 1).
// --no-cycle  only opens and closes the station window, without starting a production cycle.
//
// Once: a QApplication (offscreen), a fresh demo database in a temporary folder (which is also the
// temporary folder of the process, so the cycle's line logs go there), and the module's settings
// file there. Each round: the host's connection is opened and its parameters are written into
// velda.velda_session as `station open` writes them; the module is loaded (RTLD_NOW|RTLD_LOCAL),
// DBSync hands it the connection, a modeless station window is opened, the cycle of its first
// line (Torfresma, on a port the system picks) is started and stopped with its "Iniciar" button
// and waited for, the window is closed and waited for, LibExit runs (and LastErrorMessage() must be
// empty after it), the module is unloaded (and must no longer be mapped: a module that stayed
// would keep its objects out of the check) and the connection closed, which must succeed at once:
// the module left no statement open on it. A message box shown by the module fails the round.
// Every wait is event-driven and bounded.
//
// Exit status: 0 when every round went well (or --help), 1 when a round failed, 2 on a usage error.
//
// The leak check over this program is tools/check_module_leaks.sh (CTest runs it as module_leaks):
//   tools/check_module_leaks.sh --build build --rounds 1
//   tools/check_module_leaks.sh --build build --rounds 3
#include "connection.h"
#include "database_error.h"
#include "host_database.h"
#include "host_defaults.h"
#include "module_settings.h"
#include "query_helpers.h"
#include "sqlite_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <dlfcn.h>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>

#ifndef MODULE_LIFECYCLE_DEFAULT_DIR
#define MODULE_LIFECYCLE_DEFAULT_DIR "."
#endif

namespace {

const QString kUser = QStringLiteral("OPERADOR");
// Generous: under valgrind everything runs many times slower.
constexpr int kWaitLimitMs = 120000;

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

class RoundFailure : public std::runtime_error {
public:
    explicit RoundFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Handles events until `done` holds or the limit passes, blocking while there is nothing to do:
// `done` is looked at after every batch of events. Objects whose deletion was asked for go at once,
// as the host's main loop would delete them.
bool waitUntil(const std::function<bool()>& done, int limitMs = kWaitLimitMs) {
    const QDeadlineTimer deadline(limitMs);
    QTimer wakeUp; // ends the last wait at the deadline
    wakeUp.setSingleShot(true);
    wakeUp.start(limitMs);
    for (;;) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Watches the whole application: counts the production cycles (TThreadLeitura objects, on the main thread's
// event loop) that have gone away, and closes any message box the module shows, keeping its text:
// a box means something went wrong, and a modal box would stop the round.
class ApplicationWatch : public QObject {
public:
    ApplicationWatch() { qApp->installEventFilter(this); }
    ~ApplicationWatch() override { qApp->removeEventFilter(this); }

    int threadsGone = 0;
    QStringList messages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cycle's object hears from the main thread when it reports (always, at its end, before
        // it joins its thread and is deleted).
        if (watched->inherits("TThreadLeitura") && !m_threads.contains(watched)) {
            m_threads << watched;
            connect(watched, &QObject::destroyed, this, [this](QObject* gone) {
                m_threads.removeAll(gone);
                ++threadsGone;
            });
        }
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                messages << box->text();
                QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QList<QObject*> m_threads;
};

// The module's exports, resolved from its handle.
struct ModuleExports {
    void (*DBSync)(int32_t, void*, int32_t) = nullptr;
    void (*Ex_F_ProducaoAutomatizada)(int32_t, uint8_t) = nullptr;
    void (*LibExit)() = nullptr;
    const char* (*LastErrorMessage)() = nullptr;

    explicit ModuleExports(void* handle) {
        resolve(handle, DBSync, "DBSync");
        resolve(handle, Ex_F_ProducaoAutomatizada, "Ex_F_ProducaoAutomatizada");
        resolve(handle, LibExit, "LibExit");
        resolve(handle, LastErrorMessage, "LastErrorMessage");
    }
    QString lastError() const { return QString::fromUtf8(LastErrorMessage()); }
    void check(const char* step) const {
        const QString failure = lastError();
        if (!failure.isEmpty())
            throw RoundFailure(QStringLiteral("%1 falhou: %2").arg(QLatin1String(step), failure));
    }

private:
    template <typename F> static void resolve(void* handle, F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(handle, name));
        if (!function)
            throw RoundFailure(QStringLiteral("o módulo não exporta %1").arg(QLatin1String(name)));
    }
};

// The host's connection with its parameters, as `station open` prepares it.
sqlite3* openHostConnection(const QString& path, connection::Context& context) {
    const ModuleSettings settings = ModuleSettings::load(ModuleSettings::defaultFile(QString()));
    context.clockOffsetDays = settings.serverClockOffsetHours / 24.0;
    sqlite3* db = connection::open(path, kUser, connection::OpenMode::ExistingOnly, &context);
    try {
        connection::setCurrentCompany(db, settings.defaultCompany);
        const QList<QPair<QString, QString>> params = {
            {QStringLiteral("USER NAME"), kUser},
            {QStringLiteral("LANGUAGE"), QStringLiteral("1")},
            {QStringLiteral("DEFAULT COMPANY"), QString::number(settings.defaultCompany)}};
        connection::writeHostSessionParams(db, params);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

QWidget* findStationWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"F_ProducaoAutomatizada")
            return widget;
    return nullptr;
}

// Starts the cycle of the window's line, waits until its thread runs, stops it and waits until the
// thread has ended and gone.
QString startAndStopCycle(QWidget* window, ApplicationWatch& watch) {
    auto* start = window->findChild<QAbstractButton*>(QStringLiteral("btnInicio"));
    auto* progress = window->findChild<QLineEdit*>(QStringLiteral("edtprogresso"));
    if (!start || !progress)
        throw RoundFailure(QStringLiteral("a janela não tem btnInicio ou edtprogresso"));
    if (!start->isEnabled() || start->text() != u"Iniciar")
        throw RoundFailure(QStringLiteral("o botão de início não está pronto: \"%1\"").arg(start->text()));
    const int gone = watch.threadsGone;
    start->click();
    if (start->text() != u"Parar")
        throw RoundFailure(QStringLiteral("o ciclo não começou: \"%1\"").arg(start->text()));
    // The reading thread says it waits for the conveyor once it runs.
    if (!waitUntil([&] { return progress->text().startsWith(u"ERP Dispon"); }))
        throw RoundFailure(
            QStringLiteral("o ciclo não chegou a esperar pela esteira: \"%1\"").arg(progress->text()));
    const QString waiting = progress->text();
    start->click();
    if (start->text() != u"Iniciar")
        throw RoundFailure(QStringLiteral("o ciclo não parou: \"%1\"").arg(start->text()));
    if (!waitUntil([&] { return watch.threadsGone > gone; }))
        throw RoundFailure(QStringLiteral("a thread de leitura não terminou"));
    return waiting;
}

// One round; returns what it did, for the log.
QString runRound(const QString& modulePath, const QString& databasePath, bool cycle) {
    ApplicationWatch watch;
    QString done = QStringLiteral("janela aberta e fechada");
    connection::Context context;
    sqlite3* db = openHostConnection(databasePath, context);
    try {
        void* handle = dlopen(modulePath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw RoundFailure(QStringLiteral("não foi possível carregar o módulo %1: %2")
                                   .arg(modulePath, QString::fromLocal8Bit(dlerror())));
        const ModuleExports module(handle);
        module.check("a carga do módulo");
        module.DBSync(0, db, 0);
        module.check("DBSync");

        module.Ex_F_ProducaoAutomatizada(0, 0);
        module.check("Ex_F_ProducaoAutomatizada");
        QPointer<QWidget> window = findStationWindow();
        if (!window || !window->isVisible())
            throw RoundFailure(QStringLiteral("a janela F_ProducaoAutomatizada não foi aberta"));
        // Let it lay itself out and paint before it is used.
        if (!waitUntil([&] { return window && window->isVisible() && !window->visibleRegion().isEmpty(); }))
            throw RoundFailure(QStringLiteral("a janela não chegou a ser exibida"));
        if (cycle && window) {
            const auto* line = window->findChild<QComboBox*>(QStringLiteral("DBLookupComboBox1"));
            const QString lineName = line ? line->currentText() : QString();
            const QString progress = startAndStopCycle(window, watch);
            done += QStringLiteral("; ciclo de \"%1\" iniciado (\"%2\") e parado").arg(lineName, progress);
        }
        if (window)
            window->close();
        if (!waitUntil([&] { return window.isNull(); }))
            throw RoundFailure(QStringLiteral("a janela fechada não foi liberada"));
        if (!watch.messages.isEmpty())
            throw RoundFailure(
                QStringLiteral("o módulo mostrou: %1").arg(watch.messages.join(QStringLiteral(" | "))));

        module.LibExit();
        if (!module.lastError().isEmpty())
            throw RoundFailure(QStringLiteral("LibExit falhou: %1").arg(module.lastError()));
        if (dlclose(handle) != 0)
            throw RoundFailure(QStringLiteral("dlclose falhou: %1").arg(QString::fromLocal8Bit(dlerror())));
        // Unloaded indeed: a module that stayed mapped would keep its objects out of the check.
        if (void* still = dlopen(modulePath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
            dlclose(still);
            throw RoundFailure(QStringLiteral("o módulo continua carregado depois de dlclose"));
        }
    } catch (...) {
        // A failed round leaves the module loaded: its objects may still be alive, and the
        // process ends with the failure anyway.
        sqlite3_close_v2(db);
        throw;
    }
    // The module let go of the connection: no statement of its own is left open on it. The
    // functions it registered stay on the connection; closing it calls none of them.
    const int rc = sqlite3_close(db);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw RoundFailure(
            QStringLiteral("a conexão do host não fechou: %1").arg(QLatin1String(sqlite3_errstr(rc))));
    }
    return done;
}

const char* const kUsage =
    "uso: module_lifecycle [--module ARQUIVO] [--rounds N] [--no-cycle]\n"
    "Carrega, usa e descarrega o módulo como o host da estação, rodada após rodada.\n"
    "\n"
    "opções:\n"
    "  --module ARQUIVO  a biblioteca do módulo (padrão: a da pasta do programa station)\n"
    "  --rounds N        rodadas neste processo (padrão 1)\n"
    "  --no-cycle        só abre e fecha a janela, sem iniciar um ciclo de produção\n"
    "  -h, --help        mostra este uso\n";

int usage(const QString& message) {
    QTextStream(stderr) << "module_lifecycle: " << message << "\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QString modulePath =
        QDir(QStringLiteral(MODULE_LIFECYCLE_DEFAULT_DIR)).filePath("libproducao_automatica.so");
    int rounds = 1;
    QCommandLineParser parser;
    const QCommandLineOption moduleOption(QStringLiteral("module"), QString(), QStringLiteral("ARQUIVO"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QString(), QStringLiteral("N"));
    const QCommandLineOption noCycleOption(QStringLiteral("no-cycle"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({moduleOption, roundsOption, noCycleOption, helpOption});
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (parser.isSet(helpOption)) {
        out() << kUsage;
        return 0;
    }
    if (const QString problem = commandLineProblem(parser, parsed); !problem.isEmpty())
        return usage(problem);
    if (parser.isSet(moduleOption))
        modulePath = parser.value(moduleOption);
    if (parser.isSet(roundsOption)) {
        bool ok = false;
        rounds = parser.value(roundsOption).toInt(&ok);
        if (!ok || rounds < 1)
            return usage(QStringLiteral("--rounds espera um número maior que zero"));
    }
    const bool cycle = !parser.isSet(noCycleOption);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        QTextStream(stderr) << "module_lifecycle: não foi possível criar uma pasta temporária\n";
        return 1;
    }
    // The cycle writes its line log into the temporary folder: this one, removed at the end.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString settingsFile = dir.filePath(QStringLiteral("producao_automatica.ini"));
    {
        QSettings ini(settingsFile, QSettings::IniFormat);
        ini.setValue(QStringLiteral("connection/default_company"), 1);
        ini.setValue(QStringLiteral("clock/server_offset_hours"), 0);
    }
    qputenv("PRODUCAO_AUTOMATICA_SETTINGS", QFile::encodeName(settingsFile));

    const QString databasePath = dir.filePath(QStringLiteral("host.db"));
    try {
        hostdb::createDatabaseFile(databasePath, kUser, true, GetStationName());
        // The Torfresma line listens on a port the system picks, so that a station running
        // elsewhere on this machine does not stand in the way.
        connection::Context context;
        sqlite3* db = connection::open(databasePath, kUser, connection::OpenMode::ExistingOnly, &context);
        try {
            sqlite::exec(db, "UPDATE velda_pcp__linha_producao SET port_automatizacao = 0 "
                             "WHERE fornecedor_esteira_automat = 'Torfresma'");
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
    } catch (const std::exception& e) {
        QTextStream(stderr) << "module_lifecycle: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    for (int round = 1; round <= rounds; ++round) {
        try {
            const QString done = runRound(modulePath, databasePath, cycle);
            out() << "rodada " << round << ": " << done << "; módulo descarregado" << Qt::endl;
        } catch (const std::exception& e) {
            QTextStream(stderr) << "module_lifecycle: rodada " << round << ": " << QString::fromUtf8(e.what())
                                << '\n';
            return 1;
        }
    }
    out() << rounds << " rodada(s) em " << elapsed.elapsed() << " ms" << Qt::endl;
    return 0;
}
