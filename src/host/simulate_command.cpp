#include "simulate_command.h"

#include "aplipack_peer.h"
#include "arguments.h"
#include "asuan_peer.h"
#include "module_settings.h"
#include "plant_session.h"
#include "pre_label_boxes.h"
#include "serial_line_peer.h"
#include "session.h"
#include "simulated_line.h"
#include "simulation_summary.h"
#include "simulator_console.h"
#include "sql_value.h"
#include "stop_signals.h"
#include "windows1252.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QMap>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

namespace {

// A station that is still starting up gets this long to start listening.
constexpr int kConnectWaitMs = 10000;
constexpr int kConnectRetryMs = 200;
// The station answers every reading it takes; a reading it ignores (the same string twice in a
// row) gets nothing, and this bounds the wait for it.
constexpr int kAnswerWaitMs = 10000;
// Nothing ends an answer on the link. The station writes each answer in one piece and nothing
// else until the next reading, so once the bytes of an answer stop for this long it is whole; the
// accepted answer, whose whole text is known, ends the wait at once.
constexpr int kQuietMs = 150;
// A peer that sends this much is not sending an answer.
constexpr qsizetype kMaxAnswerBytes = 4096;

const QString kAcceptedAnswer = QStringLiteral("200: Transação OK");

// The day's pre-labels of the line that no box has taken yet, as the conveyor would read them.
QStringList preLabelReadings(Session& session, int line) {
    QStringList readings;
    for (const PreLabelBox& box : freePreLabelBoxes(session, line))
        readings << readingText(box.product, box.serial, box.pieces, box.grams);
    return readings;
}

// Plays the conveyor on the main thread's event loop: connects (retrying while the station starts
// up), sends one reading, waits for its whole answer, pauses, sends the next.
class Conveyor {
public:
    Conveyor(const SimulatedLine& link, const QStringList& readings, const FeedOptions& feed)
        : m_link(link), m_readings(readings), m_intervalMs(feed.intervalMs), m_dropEveryMs(feed.dropEveryMs),
          m_downForMs(feed.downForMs), m_notifier(m_signals.readEnd(), QSocketNotifier::Read) {
        for (QTimer* t : {&m_retry, &m_watchdog, &m_quiet, &m_pause, &m_down})
            t->setSingleShot(true);
        QObject::connect(&m_down, &QTimer::timeout, &m_socket, [this] { reconnect(); });
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] {
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_watchdog.stop();
            sendNext();
        });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { onBytes(); });
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket,
                         [this](QAbstractSocket::SocketError) { onSocketError(); });
        QObject::connect(&m_retry, &QTimer::timeout, &m_socket, [this] { connectOnce(); });
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_socket, [this] { onWatchdog(); });
        QObject::connect(&m_quiet, &QTimer::timeout, &m_socket, [this] { answerComplete(); });
        QObject::connect(&m_pause, &QTimer::timeout, &m_socket, [this] { sendNext(); });
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_socket, [this] { onStopSignal(); });
    }

    // The exit status: 0 when every reading went out (or the user stopped), 1 when the station
    // was not there, went away or left a reading unanswered.
    int run() {
        m_state = State::Connecting;
        m_connectDeadline = QDeadlineTimer(kConnectWaitMs);
        m_watchdog.start(kConnectWaitMs);
        m_sinceDrop.start();
        connectOnce();
        m_loop.exec();
        m_socket.abort();
        printSummary();
        if (m_status == 0 && m_summary.unanswered > 0)
            return 1;
        return m_status;
    }

private:
    enum class State { Connecting, Waiting, Pausing, Done };

    QString address() const { return QStringLiteral("%1:%2").arg(m_link.host).arg(m_link.port); }

    void connectOnce() {
        m_socket.abort();
        m_socket.connectToHost(m_link.host, quint16(m_link.port));
    }

    void sendNext() {
        if (m_state == State::Done)
            return;
        if (m_stopRequested || m_next >= m_readings.size()) {
            finish(0);
            return;
        }
        m_got.clear();
        m_state = State::Waiting;
        m_socket.write(toWindows1252(m_readings[m_next]));
        m_clock.start();
        ++m_summary.sent;
        m_watchdog.start(kAnswerWaitMs);
    }

    void onBytes() {
        const QByteArray bytes = m_socket.readAll();
        if (m_state != State::Waiting) {
            if (!bytes.isEmpty())
                simulatorErr() << "station: bytes fora de uma resposta: " << fromWindows1252(bytes)
                               << Qt::endl;
            return;
        }
        m_got += bytes;
        m_lastByteNs = m_clock.nsecsElapsed();
        m_watchdog.stop();
        if (fromWindows1252(m_got) == kAcceptedAnswer || m_got.size() >= kMaxAnswerBytes)
            answerComplete();
        else
            m_quiet.start(kQuietMs);
    }

    void answerComplete() {
        if (m_state != State::Waiting)
            return;
        m_quiet.stop();
        m_watchdog.stop();
        record(fromWindows1252(m_got));
        ++m_next;
        if (m_stopRequested || m_next >= m_readings.size()) {
            finish(0);
        } else if (m_dropEveryMs > 0 && m_sinceDrop.elapsed() >= m_dropEveryMs) {
            // The conveyor drops its connection between boxes (--drop-every) and connects again
            // after --down-for.
            ++m_summary.drops;
            simulatorOut() << "queda: a esteira fechou a conexão; volta em " << m_downForMs / 1000.0 << " s"
                           << Qt::endl;
            m_state = State::Pausing;
            m_socket.abort();
            m_down.start(m_downForMs);
        } else if (m_intervalMs > 0) {
            m_state = State::Pausing;
            m_pause.start(m_intervalMs);
        } else {
            sendNext();
        }
    }

    void reconnect() {
        simulatorOut() << "volta: a esteira conecta de novo" << Qt::endl;
        m_sinceDrop.start();
        m_sinceRestore.start();
        m_state = State::Connecting;
        m_connectDeadline = QDeadlineTimer(kConnectWaitMs);
        m_watchdog.start(kConnectWaitMs);
        connectOnce();
    }

    void record(const QString& answer) {
        ++m_summary.answered;
        m_summary.answerNs << m_lastByteNs;
        static const QRegularExpression rejected(QStringLiteral("^400: (ERROR_\\d{4})"));
        if (answer.startsWith(QStringLiteral("200: "))) {
            ++m_summary.accepted;
            if (m_sinceRestore.isValid()) {
                m_summary.recoveryNs << m_sinceRestore.nsecsElapsed();
                m_sinceRestore.invalidate();
            }
        } else if (const auto match = rejected.match(answer); match.hasMatch()) {
            ++m_summary.rejectedByCode[match.captured(1)];
        } else {
            ++m_summary.unknownShape;
        }
        simulatorOut() << m_readings[m_next] << " → " << answer << Qt::endl;
    }

    void onWatchdog() {
        if (m_state == State::Connecting) {
            fail(QStringLiteral("nenhuma estação escutando em %1 (linha %2) após %3 s de tentativas; "
                                "a estação está rodando esta linha?")
                     .arg(address(), m_link.description)
                     .arg(kConnectWaitMs / 1000));
            return;
        }
        if (m_state != State::Waiting)
            return;
        ++m_summary.unanswered;
        simulatorOut() << m_readings[m_next] << " → (sem resposta em " << kAnswerWaitMs / 1000 << " s)"
                       << Qt::endl;
        ++m_next;
        sendNext();
    }

    void onSocketError() {
        if (m_state == State::Done)
            return;
        if (m_state == State::Connecting) {
            if (m_connectDeadline.hasExpired())
                onWatchdog();
            else
                m_retry.start(kConnectRetryMs);
            return;
        }
        // What the station sent before it closed is still the answer in flight.
        const QByteArray last = m_socket.readAll();
        if (m_state == State::Waiting && !(m_got + last).isEmpty()) {
            m_got += last;
            m_lastByteNs = m_clock.nsecsElapsed();
            record(fromWindows1252(m_got));
            ++m_next;
        }
        if (m_next >= m_readings.size() || m_stopRequested)
            finish(0);
        else
            fail(QStringLiteral("a estação encerrou a conexão (%1)").arg(m_socket.errorString()));
    }

    void onStopSignal() {
        m_signals.acknowledge();
        m_interrupted = true;
        // A second Ctrl+C gives up the reading in flight too.
        if (m_stopRequested || m_state != State::Waiting) {
            finish(0);
            return;
        }
        m_stopRequested = true;
        simulatorErr() << "station: interrompido; aguardando a resposta da leitura em andamento" << Qt::endl;
    }

    void fail(const QString& message) {
        simulatorErr() << "station: " << message << Qt::endl;
        finish(1);
    }

    void finish(int status) {
        if (m_state == State::Done)
            return;
        m_state = State::Done;
        m_status = status;
        for (QTimer* t : {&m_retry, &m_watchdog, &m_quiet, &m_pause, &m_down})
            t->stop();
        m_loop.quit();
    }

    void printSummary() { m_summary.print(simulatorOut(), m_link.description, address(), m_interrupted); }

    const SimulatedLine m_link;
    const QStringList m_readings;
    const int m_intervalMs;
    const int m_dropEveryMs;
    const int m_downForMs;
    StopSignals m_signals;
    QSocketNotifier m_notifier;
    QEventLoop m_loop;
    QTcpSocket m_socket;
    QTimer m_retry, m_watchdog, m_quiet, m_pause, m_down;
    QDeadlineTimer m_connectDeadline;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceDrop;    // the last drop, or the start
    QElapsedTimer m_sinceRestore; // valid from a reconnection to the next accepted box
    QByteArray m_got;
    qint64 m_lastByteNs = 0;
    qsizetype m_next = 0;
    State m_state = State::Connecting;
    bool m_stopRequested = false;
    bool m_interrupted = false;
    int m_status = 0;
    SimulationSummary m_summary;
};

} // namespace

namespace {

enum class LineMode { Torfresma, Aplipack, Asuan, Direct };

// The line's equipment follows from its conveyor supplier, as the station's reading does: a line
// of none of the three conveyors reads its boxes with its own reader and scale.
LineMode modeOf(const QString& supplier) {
    if (supplier.compare(QStringLiteral("Torfresma"), Qt::CaseInsensitive) == 0)
        return LineMode::Torfresma;
    if (supplier.compare(QStringLiteral("Aplipack"), Qt::CaseInsensitive) == 0)
        return LineMode::Aplipack;
    if (supplier.compare(QStringLiteral("Asuan"), Qt::CaseInsensitive) == 0)
        return LineMode::Asuan;
    return LineMode::Direct;
}

// Options that only some lines take; given for another line they are refused rather than ignored.
// A time in seconds (decimals allowed) as milliseconds; 0 when the option is not given.
int secondsOption(const Arguments& options, const QString& name) {
    if (!options.has(name))
        return 0;
    bool ok = false;
    const double seconds = options.value(name).toDouble(&ok);
    if (!ok || seconds <= 0 || seconds > 86400)
        throw options.error(QStringLiteral("%1 espera um tempo em segundos, maior que zero").arg(name));
    return int(seconds * 1000);
}

void refuseOptionsOfOtherLines(const Arguments& options, LineMode mode, const QString& description) {
    const QStringList direct = {
        QStringLiteral("--scale-every"),   QStringLiteral("--frame-start"), QStringLiteral("--frame-end"),
        QStringLiteral("--frame-length"),  QStringLiteral("--weight-pos"),  QStringLiteral("--weight-size"),
        QStringLiteral("--decimals"),      QStringLiteral("--stable-char"), QStringLiteral("--stable-pos"),
        QStringLiteral("--reader-packet"), QStringLiteral("--weight")};
    QStringList refused;
    if (mode != LineMode::Direct)
        refused += direct;
    if (mode != LineMode::Aplipack)
        refused << QStringLiteral("--no-read");
    if (mode == LineMode::Torfresma)
        refused << QStringLiteral("--connect-wait");
    for (const QString& option : refused)
        if (options.has(option))
            throw options.error(QStringLiteral("%1 não vale para a linha %2").arg(option, description));
    if (options.has(QStringLiteral("--reader-packet")) && options.has(QStringLiteral("--file")))
        throw options.error(QStringLiteral("--reader-packet e --file não vão juntos"));
    if (options.has(QStringLiteral("--weight")) && !options.has(QStringLiteral("--reader-packet")))
        throw options.error(QStringLiteral("--weight é o peso na balança durante --reader-packet"));
}

} // namespace

int runSimulateCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("simulate"), args);
    const QString path = options.database();
    bool ok = false;
    const int line = options.required(QStringLiteral("--line")).toInt(&ok);
    if (!ok)
        throw options.error(QStringLiteral("--line espera o número da linha de produção"));
    FeedOptions feed;
    feed.count = options.number(QStringLiteral("--count"), -1, 1);
    feed.intervalMs = options.number(QStringLiteral("--interval"), 0, 0);
    feed.file = options.value(QStringLiteral("--file"));
    feed.dropEveryMs = secondsOption(options, QStringLiteral("--drop-every"));
    feed.downForMs = secondsOption(options, QStringLiteral("--down-for"));
    if ((feed.dropEveryMs > 0) != (feed.downForMs > 0))
        throw options.error(QStringLiteral("--drop-every e --down-for vão juntos"));
    if (options.has(QStringLiteral("--file")) && feed.file.isEmpty())
        throw options.error(QStringLiteral("--file espera um arquivo de leituras"));

    SimulatedLine link;
    link.databasePath = path;
    link.id = line;
    QStringList readings;
    {
        const ModuleSettings settings = hostSettings();
        Session session(QStringLiteral("station_simulate"));
        openPlantSession(session, path, options.user(), settings);
        const ResultSet found =
            session.run(QStringLiteral("select descricao, fornecedor_esteira_automat, host_automatizacao, "
                                       "port_automatizacao, codigo_empresa, timeout_pesagem "
                                       "from velda_pcp.linha_producao where id_linha_producao = :linha"),
                        {Bind{QStringLiteral("linha"), line}});
        if (found.rows.isEmpty()) {
            simulatorErr() << "station: a linha de produção " << line << " não existe neste banco"
                           << Qt::endl;
            return 2;
        }
        const auto& r = found.rows.first();
        link.description = sqlvalue::isNull(r[0]) ? QStringLiteral("linha %1").arg(line) : r[0].toString();
        link.supplier = sqlvalue::isNull(r[1]) ? QString() : r[1].toString().trimmed();
        link.host = sqlvalue::isNull(r[2]) ? QString() : r[2].toString().trimmed();
        if (link.host.isEmpty())
            link.host = QStringLiteral("127.0.0.1");
        link.port = sqlvalue::isNull(r[3]) ? 0 : r[3].toInt();
        link.company = sqlvalue::isNull(r[4]) ? 0 : r[4].toInt();
        link.weighingTimeoutMs = sqlvalue::isNull(r[5]) ? 0 : r[5].toInt();

        const LineMode mode = modeOf(link.supplier);
        refuseOptionsOfOtherLines(options, mode, link.description);
        switch (mode) {
        case LineMode::Direct:
            return SerialLinePeer::simulate(options, feed, link, session);
        case LineMode::Aplipack:
            return AplipackPeer::simulate(options, feed, link, session);
        case LineMode::Asuan:
            return AsuanPeer::simulate(options, feed, link, session);
        case LineMode::Torfresma:
            break;
        }
        if (link.port <= 0 || link.port > 65535) {
            simulatorErr() << "station: a linha " << line << " não tem porta de automação configurada"
                           << Qt::endl;
            return 2;
        }
        readings = feed.file.isEmpty() ? preLabelReadings(session, line) : readingsOfFile(feed.file);
    }
    const qsizetype sent = boxesToSend(readings.size(), feed, line, QStringLiteral("leituras"));
    if (sent == 0)
        return 1;
    readings = readings.mid(0, sent);

    Conveyor conveyor(link, readings, feed);
    return conveyor.run();
}
