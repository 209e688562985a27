#include "simulate_command.h"

#include "arguments.h"
#include "connection.h"
#include "module_settings.h"
#include "session.h"
#include "sql_value.h"
#include "windows1252.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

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

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

bool isNull(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

struct LineLink {
    QString description;
    QString supplier;
    QString host;
    int port = 0;
};

// The reading a Torfresma conveyor sends for a box: product code, pre-label, "R1 ", pieces, "%",
// weight in grams, "g".
QString readingText(qint64 product, qint64 preLabel, int pieces, qint64 grams) {
    return QString::number(product).rightJustified(9, u'0') +
           QString::number(preLabel).rightJustified(10, u'0') + QStringLiteral("R1 ") +
           QString::number(pieces).rightJustified(2, u'0') + u'%' + QString::number(grams) + u'g';
}

// The day's pre-labels of the line that no box has taken yet, as the conveyor would read them.
// The weight read is the box's: the pre-label's net weight plus the product's tare when the
// pre-label has one, else the product's nominal gross weight (net plus box), which its order
// accepts.
QStringList preLabelReadings(Session& session, int line) {
    const ResultSet rows = session.run(
        QStringLiteral("select pe.id_pre_etiqueta, pr.codigo_produto, pe.pecas, pe.peso_liquido, pe.tara, "
                       "pr.peso_liquido peso_produto, pr.peso_bruto, pr.tara_producao, em.peso_embalagem, "
                       "pr.utiliza_embalagem_plastica, pr.peso_embalagem_plastica "
                       "from velda_pcp.pre_etiqueta pe "
                       "join velda_ven.produto pr on pr.sequencial_produto = pe.sequencial_produto "
                       "left join velda_ven.embalagem em on em.codigo_embalagem = pr.codigo_embalagem "
                       "where pe.id_linha_producao = :linha and trunc(pe.data_criacao) = trunc(sysdate) "
                       "and not exists (select 1 from velda_pcp.producao_automatica pa "
                       "where pa.id_pre_etiqueta = pe.id_pre_etiqueta and pa.id_lote_entrada is not null) "
                       "order by pe.id_pre_etiqueta"),
        {Bind{QStringLiteral("linha"), line}});
    QStringList readings;
    for (const auto& r : rows.rows) {
        const qint64 preLabel = r[0].toLongLong();
        const qint64 product = qint64(std::llround(r[1].toDouble()));
        const int pieces = isNull(r[2]) || r[2].toInt() <= 0 ? 1 : r[2].toInt();
        double productTare = r[7].toDouble() + r[8].toDouble();
        if (r[9].toInt() == 1)
            productTare += r[10].toDouble();
        double kg = 0;
        if (!isNull(r[3]) && r[3].toDouble() > 0)
            kg = r[3].toDouble() + (isNull(r[4]) ? productTare : r[4].toDouble());
        else if (!isNull(r[6]) && r[6].toDouble() > 0)
            kg = r[6].toDouble();
        else if (!isNull(r[5]) && r[5].toDouble() > 0)
            kg = r[5].toDouble() + productTare;
        else
            kg = 20.0 + productTare; // a plain box of meat
        readings << readingText(product, preLabel, pieces, std::llround(kg * 1000));
    }
    return readings;
}

QStringList fileReadings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("não foi possível ler o arquivo %1").arg(path));
    QStringList readings;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString reading = line.trimmed();
        if (!reading.isEmpty())
            readings << reading;
    }
    return readings;
}

// SIGINT and SIGTERM reach the event loop through a socket pair: the handler only writes a byte.
int g_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

class StopSignals {
public:
    StopSignals() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
            throw std::runtime_error("socketpair");
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~StopSignals() {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    int readEnd() const { return g_signalPipe[0]; }

private:
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

struct Summary {
    int sent = 0;
    int answered = 0;
    int accepted = 0;
    int unanswered = 0;
    int unknownShape = 0;
    QMap<QString, int> rejectedByCode;
    QList<qint64> answerNs;

    int rejected() const {
        int n = 0;
        for (int c : rejectedByCode)
            n += c;
        return n;
    }
};

// Nearest-rank percentile, in milliseconds.
QString percentileMs(QList<qint64> ns, double p) {
    if (ns.isEmpty())
        return QStringLiteral("-");
    std::sort(ns.begin(), ns.end());
    const qsizetype rank = std::max<qsizetype>(1, qsizetype(std::ceil(p / 100.0 * double(ns.size()))));
    return QString::number(double(ns[rank - 1]) / 1e6, 'f', 2).replace(u'.', u',') + QStringLiteral(" ms");
}

// Plays the conveyor on the main thread's event loop: connects (retrying while the station starts
// up), sends one reading, waits for its whole answer, pauses, sends the next.
class Conveyor {
public:
    Conveyor(const LineLink& link, const QStringList& readings, int intervalMs)
        : m_link(link), m_readings(readings), m_intervalMs(intervalMs),
          m_notifier(m_signals.readEnd(), QSocketNotifier::Read) {
        for (QTimer* t : {&m_retry, &m_watchdog, &m_quiet, &m_pause})
            t->setSingleShot(true);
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
                err() << "station: bytes fora de uma resposta: " << fromWindows1252(bytes) << Qt::endl;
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
        } else if (m_intervalMs > 0) {
            m_state = State::Pausing;
            m_pause.start(m_intervalMs);
        } else {
            sendNext();
        }
    }

    void record(const QString& answer) {
        ++m_summary.answered;
        m_summary.answerNs << m_lastByteNs;
        static const QRegularExpression rejected(QStringLiteral("^400: (ERROR_\\d{4})"));
        if (answer.startsWith(QStringLiteral("200: "))) {
            ++m_summary.accepted;
        } else if (const auto match = rejected.match(answer); match.hasMatch()) {
            ++m_summary.rejectedByCode[match.captured(1)];
        } else {
            ++m_summary.unknownShape;
        }
        out() << m_readings[m_next] << " → " << answer << Qt::endl;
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
        out() << m_readings[m_next] << " → (sem resposta em " << kAnswerWaitMs / 1000 << " s)" << Qt::endl;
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
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_signals.readEnd(), &byte, 1);
        m_interrupted = true;
        // A second Ctrl+C gives up the reading in flight too.
        if (m_stopRequested || m_state != State::Waiting) {
            finish(0);
            return;
        }
        m_stopRequested = true;
        err() << "station: interrompido; aguardando a resposta da leitura em andamento" << Qt::endl;
    }

    void fail(const QString& message) {
        err() << "station: " << message << Qt::endl;
        finish(1);
    }

    void finish(int status) {
        if (m_state == State::Done)
            return;
        m_state = State::Done;
        m_status = status;
        for (QTimer* t : {&m_retry, &m_watchdog, &m_quiet, &m_pause})
            t->stop();
        m_loop.quit();
    }

    void printSummary() {
        const Summary& s = m_summary;
        if (m_interrupted)
            out() << "Interrompido pelo usuário.\n";
        out() << "Resumo (" << m_link.description << ", " << address() << "):\n"
              << "  leituras enviadas: " << s.sent << '\n'
              << "  respondidas: " << s.answered << '\n'
              << "  aceitas: " << s.accepted << '\n'
              << "  rejeitadas: " << s.rejected() << '\n';
        for (auto it = s.rejectedByCode.cbegin(); it != s.rejectedByCode.cend(); ++it)
            out() << "    " << it.key() << ": " << it.value() << '\n';
        if (s.unknownShape > 0)
            out() << "  respostas fora do formato: " << s.unknownShape << '\n';
        out() << "  sem resposta: " << s.unanswered << '\n'
              << "  tempo da leitura à resposta: p50 " << percentileMs(s.answerNs, 50) << ", p99 "
              << percentileMs(s.answerNs, 99) << Qt::endl;
    }

    const LineLink m_link;
    const QStringList m_readings;
    const int m_intervalMs;
    StopSignals m_signals;
    QSocketNotifier m_notifier;
    QEventLoop m_loop;
    QTcpSocket m_socket;
    QTimer m_retry, m_watchdog, m_quiet, m_pause;
    QDeadlineTimer m_connectDeadline;
    QElapsedTimer m_clock;
    QByteArray m_got;
    qint64 m_lastByteNs = 0;
    qsizetype m_next = 0;
    State m_state = State::Connecting;
    bool m_stopRequested = false;
    bool m_interrupted = false;
    int m_status = 0;
    Summary m_summary;
};

} // namespace

int runSimulateCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("simulate"), args);
    const QString path = options.required(QStringLiteral("--db"));
    bool ok = false;
    const int line = options.required(QStringLiteral("--line")).toInt(&ok);
    if (!ok)
        throw options.error(QStringLiteral("--line espera o número da linha de produção"));
    const int count = options.number(QStringLiteral("--count"), -1, 1);
    const int intervalMs = options.number(QStringLiteral("--interval"), 0, 0);
    const QString file = options.value(QStringLiteral("--file"));
    if (options.has(QStringLiteral("--file")) && file.isEmpty())
        throw options.error(QStringLiteral("--file espera um arquivo de leituras"));

    LineLink link;
    QStringList readings;
    {
        const ModuleSettings settings =
            ModuleSettings::load(ModuleSettings::defaultFile(QCoreApplication::applicationDirPath()));
        Session session(QStringLiteral("station_simulate"));
        session.setClockOffsetDays(settings.serverClockOffsetHours / 24.0);
        session.open(path, options.user());
        connection::setCurrentCompany(session.handle(), settings.defaultCompany);
        const ResultSet found = session.run(
            QStringLiteral(
                "select descricao, fornecedor_esteira_automat, host_automatizacao, "
                "port_automatizacao from velda_pcp.linha_producao where id_linha_producao = :linha"),
            {Bind{QStringLiteral("linha"), line}});
        if (found.rows.isEmpty()) {
            err() << "station: a linha de produção " << line << " não existe neste banco" << Qt::endl;
            return 2;
        }
        const auto& r = found.rows.first();
        link.description = isNull(r[0]) ? QStringLiteral("linha %1").arg(line) : r[0].toString();
        link.supplier = isNull(r[1]) ? QString() : r[1].toString().trimmed();
        link.host = isNull(r[2]) ? QString() : r[2].toString().trimmed();
        if (link.host.isEmpty())
            link.host = QStringLiteral("127.0.0.1");
        if (link.supplier.compare(QStringLiteral("Torfresma"), Qt::CaseInsensitive) != 0) {
            err() << "station: o simulador ainda não faz o papel da ligação "
                  << (link.supplier.isEmpty() ? QStringLiteral("balança e leitor seriais") : link.supplier)
                  << " da linha " << line << "; só o da esteira Torfresma" << Qt::endl;
            return 2;
        }
        if (isNull(r[3]) || r[3].toInt() <= 0 || r[3].toInt() > 65535) {
            err() << "station: a linha " << line << " não tem porta de automação configurada" << Qt::endl;
            return 2;
        }
        link.port = r[3].toInt();
        readings = file.isEmpty() ? preLabelReadings(session, line) : fileReadings(file);
    }
    if (count > 0 && readings.size() > count)
        readings = readings.mid(0, count);
    if (readings.isEmpty()) {
        err() << "station: nada a enviar: "
              << (file.isEmpty() ? QStringLiteral("nenhuma pré-etiqueta de hoje livre na linha %1").arg(line)
                                 : QStringLiteral("o arquivo %1 não tem leituras").arg(file))
              << Qt::endl;
        return 1;
    }
    if (count > readings.size())
        err() << "station: só há " << readings.size() << " leitura(s) para enviar" << Qt::endl;

    Conveyor conveyor(link, readings, intervalMs);
    return conveyor.run();
}
