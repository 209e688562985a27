// Plays a Torfresma conveyor against `station run`, several runs in a row, to show that the station
// neither crashes nor loses an answer under a long stream of boxes sent back to back.
//
//   conveyor_stress [--station PATH] [--runs R] [--accepted A] [--repeats N] [--dir FOLDER]
//
// Each run makes a fresh demo database (`station db init --demo`), points line 1 (Torfresma) at a
// free port of 127.0.0.1, lets item 10011 produce without end and adds A fresh pre-labels of line
// 1 for product 1001. It starts `station run` on line 1, waits until it says it is waiting for
// the conveyor, and sends each reading as soon as the whole answer to the one before has arrived:
// A boxes on the fresh pre-labels, each answered "200: Transação OK", then N readings of one
// pre-label already boxed, each with a new weight (a reading identical to the one before is
// ignored by the station), each answered with ERROR_0005 (box already used). Then SIGTERM: the
// station must exit normally with status 0, with nothing on its standard error that tells of heap
// corruption or a sanitizer, and the database must hold A accepted records for the fresh
// pre-labels, N ERROR_0005 records for the repeated one, and one record per reading. The station's
// label printer is a network printer the tool plays (127.0.0.1, a port of its own): it must have
// received A labels, in the order the boxes were answered, each with its own box number.
//
// Every wait is bounded: 30 s for the start-up, 10 s per answer, 30 s for the exit after SIGTERM.
// The output of each run goes to its own folder (station.out, station.err, the line log); the
// folder of a failed run is kept and named, those of passed runs are removed.
//
// Exit status 0 when every run passed (or --help), 1 when a run failed, 2 on a usage error or when
// a run's database cannot be prepared.
#include "bench_support.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

namespace {

constexpr qint64 kFreshPreLabel = 3000000000;    // fresh pre-label k is kFreshPreLabel + k
constexpr qint64 kDemoUsedPreLabel = 1100000001; // boxed by the demo plant itself
constexpr int kStartMs = 30000;
constexpr int kAnswerMs = 10000;
constexpr int kExitMs = 30000;
// What comes this long after an answer that is not the expected one still belongs to it, so the
// next reading starts on a clean stream.
constexpr int kSettleMs = 300;
constexpr int kWrongShown = 5;

const char* const kUser = "operador";

// What tells of a broken heap, an abort or a sanitizer's report on the station's standard error.
const char* const kBadSigns[] = {"malloc",  "free()",    "double free",    "corrupt",      "munmap_chunk",
                                 "Aborted", "Sanitizer", "runtime error:", "Segmentation", "core dumped"};

// The station's texts on the link are Windows-1252; these hold only characters that Latin-1
// writes the same way.
const QByteArray& usedAnswer() {
    static const QByteArray bytes =
        QStringLiteral("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)")
            .toLatin1();
    return bytes;
}

struct Options {
    QString station;
    int runs = 10;
    int accepted = 2000;
    int repeats = 2000;
    QString folder;
};

// Reading i of a run: box i on fresh pre-label i (19.000 to 22.990 kg read, 18.2 to 22.19 kg net,
// within item 10011's 14.56 to 35.36), then the repeats of the used pre-label, 20.000 to 29.990 kg,
// never the same weight twice in a row.
struct Plan {
    int accepted = 0;
    int repeats = 0;
    qint64 usedPreLabel = 0;

    int size() const { return accepted + repeats; }
    bool isBox(int i) const { return i < accepted; }
    QByteArray message(int i) const {
        if (isBox(i))
            return reading(1001, kFreshPreLabel + i, 4, 19000 + (i % 400) * 10);
        return reading(1001, usedPreLabel, 4, 20000 + ((i - accepted) % 1000) * 10);
    }
    const QByteArray& expected(int i) const { return isBox(i) ? acceptedAnswer() : usedAnswer(); }
};

// --- The station program's own commands ----------------------------------------------------------

// A run's database cannot be made: not the station's fault under load, so the tool stops.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Command sql(const QString& station, const QString& db, const QStringList& how) {
    const Command c = runCommand(station, QStringList{QStringLiteral("sql"), QStringLiteral("--db"), db,
                                                      QStringLiteral("--user"), QString::fromLatin1(kUser)} +
                                              how);
    if (c.exitCode != 0)
        throw SetupError(QStringLiteral("station sql %1 failed: %2")
                             .arg(how.join(u' ').left(200), QString::fromUtf8(c.err).trimmed())
                             .toStdString());
    return c;
}

// The numbers of the one row a SELECT printed (header line, then tab-separated cells).
QList<qint64> numbers(const Command& c) {
    const QStringList lines = QString::fromUtf8(c.out).split(u'\n', Qt::SkipEmptyParts);
    QList<qint64> values;
    if (lines.size() >= 2)
        for (const QString& cell : lines[1].split(u'\t'))
            values << qint64(cell.toDouble());
    return values;
}

// The demo database of one run, line 1 on `port`, with the fresh pre-labels.
void prepare(const QString& station, const QString& db, const QString& folder, quint16 port,
             quint16 printerPort, int accepted) {
    const Command init =
        runCommand(station, {QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), db,
                             QStringLiteral("--demo"), QStringLiteral("--user"), QString::fromLatin1(kUser)});
    if (init.exitCode != 0)
        throw SetupError(QStringLiteral("station db init failed: %1")
                             .arg(QString::fromUtf8(init.err).trimmed())
                             .toStdString());
    // The readings here follow the demo's own accepted reading of line 1: if the demo changes it,
    // say so rather than report a station that rejects every box.
    const QByteArray demoReading = reading(1001, 1100000002, 4, 20800);
    if (!init.out.contains(demoReading))
        throw SetupError(QStringLiteral("the demo no longer prints the reading %1 for line 1; got:\n%2")
                             .arg(QString::fromLatin1(demoReading), QString::fromUtf8(init.out))
                             .toStdString());

    QFile script(QDir(folder).filePath(QStringLiteral("prepare.sql")));
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SetupError(QStringLiteral("cannot write %1").arg(script.fileName()).toStdString());
    QByteArray text;
    text += QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1 "
                           "where id_linha_producao = 1;\n")
                .arg(port)
                .toLatin1();
    // Box labels go to a network label printer that this tool plays; rejected boxes print none.
    text += QStringLiteral("update velda_pcp.parametro_balanca set porta_impressora_1 = '127.0.0.1:%1';\n"
                           "update velda_pcp.linha_producao set imprime_etiqueta_erro = 0 "
                           "where id_linha_producao = 1;\n")
                .arg(printerPort)
                .toLatin1();
    // The item must not reach its quantity during the run (5000 kg in the demo, some 250 boxes).
    text +=
        "update velda_pcp.item_tabela_pcp set quantidade_produzir = 1e12 where id_item_tabela_pcp = 10011;\n";
    for (int k = 0; k < accepted; ++k)
        text += QStringLiteral("insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, codigo_empresa, "
                               "id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, "
                               "amostra, data_criacao, usuario_criacao) "
                               "values (%1, 1, 1, 101, 1001, 10011, 'N', sysdate, 'STRESS');\n")
                    .arg(kFreshPreLabel + k)
                    .toLatin1();
    script.write(text);
    script.close();
    sql(station, db, {QStringLiteral("-f"), script.fileName()});
}

// The records that tell whether every reading left its trace: accepted records of the fresh
// pre-labels, distinct pre-labels among them, box records joined to them, ERROR_0005 records of
// the repeated pre-label, and all production records.
QList<qint64> records(const QString& station, const QString& db, const Plan& plan) {
    const QString fresh = QStringLiteral("id_pre_etiqueta >= %1 and id_pre_etiqueta < %2")
                              .arg(kFreshPreLabel)
                              .arg(kFreshPreLabel + plan.accepted);
    const QString statement =
        QStringLiteral(
            "select "
            "(select count(*) from velda_pcp.producao_automatica where %1 "
            "and mensagem_erro = 'Gerado Lote Entrada') aceitos, "
            "(select count(distinct id_pre_etiqueta) from velda_pcp.producao_automatica where %1 "
            "and mensagem_erro = 'Gerado Lote Entrada') pre_etiquetas, "
            "(select count(*) from velda_pcp.lote_entrada le join velda_pcp.producao_automatica pa "
            "on pa.id_lote_entrada = le.id_lote_entrada where pa.%1) caixas, "
            "(select count(*) from velda_pcp.producao_automatica where id_pre_etiqueta = %2 "
            "and mensagem_erro like 'ERROR_0005:%') usadas, "
            "(select count(*) from velda_pcp.producao_automatica) registros "
            "from dual")
            .arg(fresh)
            .arg(plan.usedPreLabel);
    QList<qint64> values = numbers(sql(station, db, {QStringLiteral("-c"), statement}));
    if (values.size() != 5)
        throw SetupError("the record counts could not be read");
    return values;
}

// The box numbers of the accepted boxes in the order they were read (and answered).
QStringList boxNumbers(const QString& station, const QString& db, int accepted) {
    const Command c =
        sql(station, db,
            {QStringLiteral("-c"),
             QStringLiteral("select le.numero_caixa from velda_pcp.producao_automatica pa join "
                            "velda_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada "
                            "where pa.id_pre_etiqueta >= %1 and pa.id_pre_etiqueta < %2 "
                            "order by pa.id_pre_etiqueta")
                 .arg(kFreshPreLabel)
                 .arg(kFreshPreLabel + accepted)});
    QStringList lines = QString::fromUtf8(c.out).split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // the header
    return lines;
}

// --- The label printer ----------------------------------------------------------------------------

// A network label printer: every connection brings one label, kept in the order they came. It does
// not answer status queries (~HS), which it leaves out of the labels, as a printer that does not
// know them would.
class LabelPrinter {
public:
    LabelPrinter() {
        if (!m_server.listen(QHostAddress::LocalHost))
            throw SetupError("cannot listen for the label printer");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                const int index = int(labels.size());
                labels << QByteArray();
                ++m_open;
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, index] { labels[index] += socket->readAll(); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, index] {
                    labels[index] += socket->readAll();
                    labels[index].replace("~HS", "");
                    --m_open;
                    if (changed)
                        changed();
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool idle() const { return m_open == 0; }
    // A connection ended (a label is whole).
    std::function<void()> changed;
    // Labels received whole.
    int whole() const {
        return int(std::count_if(labels.begin(), labels.end(), [](const QByteArray& l) { return l.endsWith("^XZ\r\n"); }));
    }
    QList<QByteArray> labels;

private:
    QTcpServer m_server;
    int m_open = 0;
};

// --- The conveyor ------------------------------------------------------------------------------

// Sends the plan's readings one at a time on the main thread's event loop, which also takes the
// station's output, so neither side can stall the other.
class Conveyor {
public:
    int answered = 0, accepted = 0, rejected = 0, wrong = 0;
    QStringList wrongShown;
    QString failure;  // the link broke or an answer did not come
    QByteArray extra; // bytes that came after the last answer
    bool done = false;
    double seconds = 0;
    std::function<void()> changed;

    explicit Conveyor(const Plan& plan) : m_plan(plan) {
        m_watchdog.setSingleShot(true);
        m_settle.setSingleShot(true);
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] {
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_clock.start();
            sendNext();
        });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { onBytes(); });
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket, [this] {
            if (!done)
                finish(QStringLiteral("%1 after %2 answers").arg(m_socket.errorString()).arg(answered));
        });
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_socket, [this] {
            if (m_next == 0) {
                finish(QStringLiteral("no connection within %1 s").arg(kAnswerMs / 1000));
                return;
            }
            finish(QStringLiteral("no complete answer within %1 s to reading %2 (%3); got \"%4\"")
                       .arg(kAnswerMs / 1000)
                       .arg(m_next - 1)
                       .arg(QString::fromLatin1(m_plan.message(m_next - 1)), QString::fromLatin1(m_got)));
        });
        QObject::connect(&m_settle, &QTimer::timeout, &m_socket, [this] { wrongAnswer(); });
    }

    void start(quint16 port) {
        m_watchdog.start(kAnswerMs);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

private:
    void sendNext() {
        if (m_next == m_plan.size()) {
            finish(QString());
            return;
        }
        m_got.clear();
        m_socket.write(m_plan.message(m_next++));
        m_watchdog.start(kAnswerMs);
    }

    void onBytes() {
        const QByteArray bytes = m_socket.readAll();
        if (done) {
            extra += bytes;
            return;
        }
        m_got += bytes;
        if (m_settle.isActive())
            return;
        const QByteArray& expected = m_plan.expected(m_next - 1);
        if (m_got == expected) {
            ++answered;
            ++(m_plan.isBox(m_next - 1) ? accepted : rejected);
            sendNext();
        } else if (!expected.startsWith(m_got)) {
            m_watchdog.stop();
            m_settle.start(kSettleMs);
        }
    }

    void wrongAnswer() {
        ++answered;
        ++wrong;
        if (wrongShown.size() < kWrongShown)
            wrongShown << QStringLiteral("reading %1 (%2) answered \"%3\"")
                              .arg(m_next - 1)
                              .arg(QString::fromLatin1(m_plan.message(m_next - 1)),
                                   QString::fromLatin1(m_got));
        sendNext();
    }

    void finish(const QString& why) {
        if (done)
            return;
        done = true;
        failure = why;
        seconds = m_clock.isValid() ? double(m_clock.nsecsElapsed()) / 1e9 : 0;
        m_watchdog.stop();
        m_settle.stop();
        if (changed)
            changed();
    }

    const Plan& m_plan;
    QTcpSocket m_socket;
    QTimer m_watchdog, m_settle;
    QElapsedTimer m_clock;
    QByteArray m_got;
    int m_next = 0;
};

// --- One run ----------------------------------------------------------------------------------

struct RunResult {
    bool passed = false;
    QStringList problems;
};

// Runs the event loop until `done` holds or `ms` pass; whatever may change `done` quits the loop.
bool waitUntil(QEventLoop& loop, const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (!done() && !deadline.hasExpired()) {
        timer.start(int(std::max<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    return done();
}

QString tail(const QString& path, int lines) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QStringList all = QString::fromUtf8(f.readAll()).split(u'\n');
    return all.mid(std::max<qsizetype>(0, all.size() - lines - 1)).join(u'\n');
}

RunResult playRun(const Options& o, int index, const QString& folder) {
    RunResult result;
    auto problem = [&](const QString& p) { result.problems << p; };
    const QString db = QDir(folder).filePath(QStringLiteral("stress.db"));
    const quint16 port = freePort();
    LabelPrinter printer;
    prepare(o.station, db, folder, port, printer.port(), o.accepted);

    Plan plan;
    plan.accepted = o.accepted;
    plan.repeats = o.repeats;
    plan.usedPreLabel = o.accepted > 0 ? kFreshPreLabel : kDemoUsedPreLabel;
    const QList<qint64> before = records(o.station, db, plan);

    QFile outFile(QDir(folder).filePath(QStringLiteral("station.out")));
    QFile errFile(QDir(folder).filePath(QStringLiteral("station.err")));
    if (!outFile.open(QIODevice::WriteOnly) || !errFile.open(QIODevice::WriteOnly))
        throw SetupError(QStringLiteral("cannot write in %1").arg(folder).toStdString());

    QEventLoop loop;
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), folder); // the cycle leaves its line log there
    // Labels go to the demo's printer file without the pause a real printer needs after each.
    const QString settings = QDir(folder).filePath(QStringLiteral("producao_automatica.ini"));
    {
        QFile ini(settings);
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[labels]\npause_after_print_ms=0\n") < 0)
            throw SetupError(QStringLiteral("cannot write %1").arg(settings).toStdString());
    }
    env.insert(QStringLiteral("PRODUCAO_AUTOMATICA_SETTINGS"), settings);
    station.setProcessEnvironment(env);
    station.setWorkingDirectory(folder); // and a core file, where the system writes one, too
    QByteArray outSeen, err;
    bool waiting = false, finished = false;
    const QByteArray waitingText = QStringLiteral("ERP Disponível - Aguardando...").toUtf8();
    QObject::connect(&station, &QProcess::readyReadStandardOutput, &loop, [&] {
        const QByteArray bytes = station.readAllStandardOutput();
        outFile.write(bytes);
        if (!waiting) {
            outSeen += bytes;
            if (outSeen.contains(waitingText)) {
                waiting = true;
                outSeen.clear();
                loop.quit();
            }
        }
    });
    QObject::connect(&station, &QProcess::readyReadStandardError, &loop, [&] {
        const QByteArray bytes = station.readAllStandardError();
        errFile.write(bytes);
        err += bytes;
    });
    QObject::connect(&station, &QProcess::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    station.start(o.station, {QStringLiteral("run"), QStringLiteral("--db"), db, QStringLiteral("--line"),
                              QStringLiteral("1"), QStringLiteral("--user"), QString::fromLatin1(kUser)});

    Conveyor conveyor(plan);
    conveyor.changed = [&] { loop.quit(); };
    printer.changed = [&] { loop.quit(); };
    if (!station.waitForStarted(kStartMs)) {
        problem(QStringLiteral("the station did not start: %1").arg(station.errorString()));
    } else if (!waitUntil(
                   loop, [&] { return waiting || finished; }, kStartMs) ||
               !waiting) {
        problem(
            finished
                ? QStringLiteral("the station ended before it waited for the conveyor")
                : QStringLiteral("the station did not say it was waiting within %1 s").arg(kStartMs / 1000));
    } else {
        conveyor.start(port);
        // Each answer is bounded by the conveyor's own watchdog; this bound only keeps a stuck
        // loop from hanging the tool.
        waitUntil(
            loop, [&] { return conveyor.done || finished; }, (plan.size() + 2) * kAnswerMs);
        if (!conveyor.done)
            problem(QStringLiteral("the station ended after %1 answers").arg(conveyor.answered));
        // The labels leave the journal at the printer's pace, after the answers: they are all in
        // before the station is stopped (a stop leaves what waits for the next start).
        waitUntil(
            loop, [&] { return printer.whole() >= plan.accepted || finished; }, (plan.accepted + 2) * kAnswerMs);
    }

    if (!finished && station.state() != QProcess::NotRunning) {
        ::kill(pid_t(station.processId()), SIGTERM);
        if (!waitUntil(
                loop, [&] { return finished; }, kExitMs)) {
            problem(QStringLiteral("the station did not exit within %1 s of SIGTERM").arg(kExitMs / 1000));
            station.kill();
            waitUntil(
                loop, [&] { return finished; }, kExitMs);
        }
    }
    // What the pipes still hold, and what the closed link and the label printer still delivered.
    waitUntil(
        loop, [&] { return printer.idle(); }, kExitMs);
    QCoreApplication::processEvents();
    outFile.write(station.readAllStandardOutput());
    const QByteArray lastErr = station.readAllStandardError();
    errFile.write(lastErr);
    err += lastErr;
    outFile.close();
    errFile.close();

    QString exitText;
    if (!finished)
        exitText = QStringLiteral("still running");
    else if (station.exitStatus() == QProcess::CrashExit)
        exitText = QStringLiteral("crashed (signal %1)").arg(station.exitCode());
    else
        exitText = QStringLiteral("exit %1").arg(station.exitCode());
    if (finished && (station.exitStatus() != QProcess::NormalExit || station.exitCode() != 0))
        problem(QStringLiteral("the station ended with %1").arg(exitText));

    if (!conveyor.failure.isEmpty())
        problem(conveyor.failure);
    if (conveyor.wrong > 0)
        problem(
            QStringLiteral("%1 wrong answers: %2").arg(conveyor.wrong).arg(conveyor.wrongShown.join(u"; ")));
    if (!conveyor.extra.isEmpty())
        problem(
            QStringLiteral("bytes after the last answer: \"%1\"").arg(QString::fromLatin1(conveyor.extra)));
    for (const char* sign : kBadSigns)
        if (err.contains(sign)) {
            problem(
                QStringLiteral("the station's standard error holds \"%1\"").arg(QString::fromLatin1(sign)));
            break;
        }

    const QList<qint64> after = records(o.station, db, plan);
    const qint64 boxes = after[0], preLabels = after[1], boxRecords = after[2];
    const qint64 used = after[3] - before[3], added = after[4] - before[4];
    if (boxes != plan.accepted || preLabels != plan.accepted || boxRecords != plan.accepted)
        problem(QStringLiteral("the database holds %1 accepted records on %2 fresh pre-labels with %3 box "
                               "records, for %4 boxes (%5 answered)")
                    .arg(boxes)
                    .arg(preLabels)
                    .arg(boxRecords)
                    .arg(plan.accepted)
                    .arg(conveyor.accepted));
    if (used != plan.repeats)
        problem(QStringLiteral("the database holds %1 ERROR_0005 records, for %2 repeats (%3 answered)")
                    .arg(used)
                    .arg(plan.repeats)
                    .arg(conveyor.rejected));
    if (added != plan.size())
        problem(QStringLiteral("the database holds %1 new production records, for %2 readings (%3 answered)")
                    .arg(added)
                    .arg(plan.size())
                    .arg(conveyor.answered));

    // One label per accepted box, in the order the boxes were answered, each with its own number.
    const QStringList numbers = boxNumbers(o.station, db, plan.accepted);
    if (printer.labels.size() != plan.accepted)
        problem(QStringLiteral("the label printer received %1 labels, for %2 boxes")
                    .arg(printer.labels.size())
                    .arg(plan.accepted));
    for (int i = 0; i < std::min<qsizetype>(printer.labels.size(), numbers.size()); ++i) {
        const QByteArray& label = printer.labels[i];
        if (!label.startsWith("^XA") || !label.endsWith("^XZ\r\n") ||
            !label.contains("^FD" + numbers[i].toLatin1() + "^FS")) {
            problem(QStringLiteral("label %1 is not box %2's: \"%3\"")
                        .arg(i + 1)
                        .arg(numbers[i], QString::fromUtf8(label.left(200))));
            break;
        }
    }

    result.passed = result.problems.isEmpty();
    std::printf("run %d/%d: %d answered (%d accepted, %d rejected), %d wrong, %lld labels, %.1f s, %s: %s\n",
                index + 1, o.runs, conveyor.answered, conveyor.accepted, conveyor.rejected, conveyor.wrong,
                (long long)printer.labels.size(), conveyor.seconds, qPrintable(exitText),
                result.passed ? "passed" : "FAILED");
    std::fflush(stdout);
    return result;
}

int positive(const QString& text, bool zeroAllowed, bool* ok) {
    const int n = text.toInt(ok);
    *ok = *ok && (n > 0 || (zeroAllowed && n == 0));
    return n;
}

QString usageText() {
    return QStringLiteral(
               "usage: conveyor_stress [--station PATH] [--runs R] [--accepted A] [--repeats N] [--dir "
               "FOLDER]\n"
               "  --station   the station program (default: the one built with this tool)\n"
               "  --runs      runs in a row, each on a fresh demo database (default 10)\n"
               "  --accepted  boxes on fresh pre-labels per run, each accepted (default 2000)\n"
               "  --repeats   readings of one boxed pre-label per run, each rejected (default 2000)\n"
               "  --dir       where the runs' folders go (default: a new folder under %1)\n"
               "  -h, --help  prints this usage\n")
        .arg(QDir::tempPath());
}

int usage(const QString& reason) {
    std::fprintf(stderr, "conveyor_stress: %s\n%s", qPrintable(reason), qPrintable(usageText()));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
#ifdef CONVEYOR_STRESS_DEFAULT_STATION
    o.station = QStringLiteral(CONVEYOR_STRESS_DEFAULT_STATION);
#endif
    QCommandLineParser parser;
    const QCommandLineOption stationOption(QStringLiteral("station"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QString(), QStringLiteral("R"));
    const QCommandLineOption acceptedOption(QStringLiteral("accepted"), QString(), QStringLiteral("A"));
    const QCommandLineOption repeatsOption(QStringLiteral("repeats"), QString(), QStringLiteral("N"));
    const QCommandLineOption dirOption(QStringLiteral("dir"), QString(), QStringLiteral("FOLDER"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({stationOption, runsOption, acceptedOption, repeatsOption, dirOption, helpOption});
    const bool parsed = parser.parse(app.arguments());
    if (parser.isSet(helpOption)) {
        std::printf("%s", qPrintable(usageText()));
        return 0;
    }
    if (!parsed)
        return usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    bool ok = true;
    if (parser.isSet(stationOption))
        o.station = parser.value(stationOption);
    const struct {
        const QCommandLineOption& option;
        int& target;
        bool zeroAllowed;
    } counts[] = {
        {runsOption, o.runs, false}, {acceptedOption, o.accepted, true}, {repeatsOption, o.repeats, true}};
    for (const auto& c : counts) {
        if (!parser.isSet(c.option))
            continue;
        c.target = positive(parser.value(c.option), c.zeroAllowed, &ok);
        if (!ok)
            return usage(QStringLiteral("--%1 expects a %2 number, not '%3'")
                             .arg(c.option.names().first(),
                                  c.zeroAllowed ? QStringLiteral("non-negative") : QStringLiteral("positive"),
                                  parser.value(c.option)));
    }
    if (parser.isSet(dirOption))
        o.folder = parser.value(dirOption);
    if (o.station.isEmpty())
        return usage(QStringLiteral("--station is needed"));
    if (o.accepted + o.repeats == 0)
        return usage(QStringLiteral("--accepted and --repeats are both 0: nothing to send"));
    if (!QFileInfo(o.station).isExecutable()) {
        std::fprintf(stderr, "not a program: %s\n", qPrintable(o.station));
        return 2;
    }
    std::optional<QTemporaryDir> temporary;
    QString folder = benchmarkFolder(o.folder, false, QStringLiteral("conveyor_stress"), temporary);
    if (folder.isEmpty())
        return 2;
    folder = QDir(folder).absolutePath(); // the station runs in each run's folder

    std::printf("%d runs of %d readings (%d boxes, %d repeats of a boxed pre-label) against %s\n", o.runs,
                o.accepted + o.repeats, o.accepted, o.repeats, qPrintable(o.station));
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    int passed = 0, failed = 0;
    for (int r = 0; r < o.runs; ++r) {
        const QString runFolder =
            QDir(folder).filePath(QStringLiteral("run-%1").arg(r + 1, 2, 10, QLatin1Char('0')));
        QDir(runFolder).removeRecursively();
        if (!QDir().mkpath(runFolder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(runFolder));
            return 2;
        }
        RunResult result;
        try {
            result = playRun(o, r, runFolder);
        } catch (const SetupError& e) {
            std::fprintf(stderr, "run %d: %s\n", r + 1, e.what());
            if (temporary)
                temporary->setAutoRemove(false);
            std::fprintf(stderr, "its folder: %s\n", qPrintable(runFolder));
            return 2;
        }
        if (result.passed) {
            ++passed;
            QDir(runFolder).removeRecursively();
            continue;
        }
        ++failed;
        if (temporary)
            temporary->setAutoRemove(false);
        for (const QString& p : result.problems)
            std::printf("  %s\n", qPrintable(p));
        std::printf("  output kept in %s\n", qPrintable(runFolder));
        for (const char* name : {"station.err", "station.out"}) {
            const QString path = QDir(runFolder).filePath(QString::fromLatin1(name));
            std::printf("  --- last lines of %s ---\n%s\n", name, qPrintable(tail(path, 12)));
        }
        std::fflush(stdout);
    }
    std::printf("\n%d runs: %d passed, %d failed (%lld readings each, %.0f s)\n", o.runs, passed, failed,
                (long long)(o.accepted + o.repeats), double(clock.elapsed()) / 1000);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
