// The production cycle of one line without a window, as "Iniciar" runs it, until the process is
// told to stop (SIGINT or SIGTERM). Standard output gets one line per box and, at the end, a
// summary; the whole monitoring log goes to the line log file, whose name the summary gives.
#include "application_errors.h"
#include "box_report.h"
#include "error_codes.h"
#include "module_state.h"
#include "query_helpers.h"
#include "session.h"
#include "station_controller.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSet>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace module {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// What the run did, for the summary printed when it stops.
struct RunTally {
    int accepted = 0;
    std::map<QString, int> rejectedByCode; // "ERROR_0005" → boxes
    int ignored = 0;

    int boxes() const {
        int all = accepted;
        for (const auto& [code, count] : rejectedByCode)
            all += count;
        return all;
    }

    void add(const BoxReport& box) {
        if (box.accepted)
            ++accepted;
        else
            ++rejectedByCode[box.error.left(10)];
    }

    void print(QTextStream& out, qint64 elapsedMs, const QString& lineLog) const {
        const int rejected = boxes() - accepted;
        out << "Resumo: " << accepted << " caixa(s) aceita(s), " << rejected << " rejeitada(s)";
        QStringList codes;
        for (const auto& [code, count] : rejectedByCode)
            codes << QStringLiteral("%1: %2").arg(code).arg(count);
        if (!codes.isEmpty())
            out << " (" << codes.join(QStringLiteral(", ")) << ")";
        out << ", " << ignored << " leitura(s) repetida(s) ignorada(s), em "
            << QTime(0, 0)
                   .addMSecs(int(qMin<qint64>(elapsedMs, 86399999)))
                   .toString(QStringLiteral("HH:mm:ss"))
            << Qt::endl;
        out << "Log da linha: " << (lineLog.isEmpty() ? QStringLiteral("não gravado") : lineLog) << Qt::endl;
    }
};

// Each link's time down and reconnections over the run.
void printLinks(QTextStream& out, const QList<LinkStatus>& links) {
    for (const LinkStatus& link : links)
        out << "Ligação " << link.name << ": " << link.reconnections << " reconexão(ões), "
            << QString::number(double(link.downMs) / 1000.0, 'f', 1).replace(u'.', u',') << " s fora"
            << Qt::endl;
}

// What the database did over the run, per box: how much each box cost it, start-up included.
void printDatabaseWork(QTextStream& out, const EngineCounters& work, int boxes) {
    if (boxes <= 0)
        return;
    const auto perBox = [boxes](qint64 count) {
        return QString::number(double(count) / boxes, 'f', 1).replace(u'.', u',');
    };
    out << "Banco de dados, por caixa: " << perBox(work.statements) << " instruções, " << perBox(work.commits)
        << " confirmações";
    if (work.roundTrips > 0)
        out << ", " << perBox(work.roundTrips) << " idas e voltas ao servidor";
    if (work.pagesWritten > 0)
        out << ", " << perBox(work.pagesWritten) << " páginas gravadas";
    out << " (" << boxes << " caixa(s))" << Qt::endl;
}

// The user's lines, for the message of a line that cannot be run.
QString userLines(const StationController& controller) {
    QStringList lines;
    for (int row = 0; row < controller.lineCount(); ++row) {
        const qint64 id = controller.Q_Empresa.valueAt(row, QStringLiteral("id_linha_producao")).toLongLong();
        if (id != 0)
            lines << QStringLiteral("%1 (%2)").arg(id).arg(controller.lineText(row));
    }
    return lines.isEmpty() ? QStringLiteral("nenhuma") : lines.join(QStringLiteral(", "));
}

} // namespace

int RunStationHeadless(int lineId) {
    // Standard output is written by the main thread only: everything the cycle says reaches the
    // controller queued, and the controller's signals are received here with the controller as
    // context, on the controller's (the main) thread.
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Without a window, messages meant for a box are printed.
    apperrors::setHeadless(true);
    const auto windowsAgain = qScopeGuard([] { apperrors::setHeadless(false); });
    RunTally tally;
    QSet<QString> progressShown;  // each progress text once: the per-box lines say the rest
    StationController controller; // after what its signals' receivers use, so it goes first
    controller.load();
    if (!controller.selectLineById(lineId))
        throw std::runtime_error(
            QStringLiteral("a linha de produção %1 não existe, não está ativa ou não é do usuário %2; "
                           "linhas do usuário: %3")
                .arg(lineId)
                .arg(GetCurrentUser(), userLines(controller))
                .toStdString());

    QObject::connect(&controller, &StationController::progressChanged, &controller, [&](const QString& text) {
        if (!progressShown.contains(text)) {
            progressShown.insert(text);
            out << "progresso: " << text << Qt::endl;
        }
    });
    QObject::connect(&controller, &StationController::boxReported, &controller, [&](const BoxReport& box) {
        tally.add(box);
        out << box.line() << Qt::endl;
    });
    QObject::connect(&controller, &StationController::readingIgnored, &controller,
                     [&](const QString& reading) {
                         ++tally.ignored;
                         out << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                             << "  " << reading << "  ignorada: repete a leitura anterior" << Qt::endl;
                     });
    QObject::connect(&controller, &StationController::problemAdded, &controller,
                     [&](const QString& text) { out << "Aviso: " << text << Qt::endl; });
    QObject::connect(&controller, &StationController::linkChanged, &controller, [&](const LinkStatus& link) {
        out << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) << "  "
            << link.changeLine() << Qt::endl;
    });
    QObject::connect(&controller, &StationController::warningRaised, &controller,
                     [&](const QString& text) { err << "Advertência: " << text << Qt::endl; });
    // Everything the cycle logs goes to the line log; the terminal gets the lines above.
    controller.setMonitoring(true);

    out << "Linha " << lineId << ": " << controller.lineValue(QStringLiteral("descricao")).toString()
        << Qt::endl;
    QElapsedTimer running;
    running.start();
    controller.toggleCycle();
    if (!controller.isRunning())
        return 1; // the line's devices could not be opened: the warning said why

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
    loop.exec();

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    tally.print(out, running.elapsed(), controller.lastLineLog());
    printLinks(out, controller.links());
    printDatabaseWork(out, Query().session().counters(), tally.boxes());
    return controller.lastCycleFailed() && !stopping ? 1 : 0;
}

} // namespace module
