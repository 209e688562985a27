// The production cycle of one line without a window, as "Iniciar" runs it, until the process is
// told to stop (SIGINT or SIGTERM).
#include "module_state.h"
#include "station_controller.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace module {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int RunStationHeadless(int lineId) {
    // Standard output is written by the main thread only: everything the cycle says reaches the
    // controller queued, and the controller's signals are received here with the controller as
    // context, on the controller's (the main) thread.
    QTextStream out(stdout);
    StationController controller;
    controller.load();
    if (!controller.selectLineById(lineId))
        throw std::runtime_error(
            QStringLiteral("a linha de produção %1 não existe, não está ativa ou não é do usuário")
                .arg(lineId)
                .toStdString());

    QObject::connect(&controller, &StationController::progressChanged, &controller,
                     [&out](const QString& text) { out << "progresso: " << text << Qt::endl; });
    QObject::connect(&controller, &StationController::monitorLineAdded, &controller,
                     [&out](const QString& line) { out << line << Qt::endl; });
    QObject::connect(&controller, &StationController::warningRaised, &controller,
                     [](const QString& text) { QTextStream(stderr) << "Advertência: " << text << Qt::endl; });
    controller.setMonitoring(true);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        throw std::runtime_error("não foi possível preparar o tratamento de sinais");
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);

    QEventLoop loop;
    bool stopping = false;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &controller, [&] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        stopping = true;
        if (controller.isRunning())
            controller.toggleCycle(); // stops; the end of the cycle ends the loop
        else
            loop.quit();
    });
    QObject::connect(&controller, &StationController::cycleEnded, &controller, [&] {
        if (!controller.isRunning())
            loop.quit();
    });

    out << "Linha " << lineId << ": " << controller.lineValue(QStringLiteral("descricao")).toString()
        << Qt::endl;
    controller.toggleCycle();
    loop.exec();

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return controller.lastCycleFailed() && !stopping ? 1 : 0;
}

} // namespace module
