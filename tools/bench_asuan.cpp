// The time from an Asuan PLC's raising its identifier tag to the station's "0" on the
// ERP-available tag (the station has taken the box), and to its "1" (the box is recorded and the
// station is free again), on the demo plant's line 3: `station simulate` plays the PLC, `station run`
// the station, and the PLC times the station's writes from the rise.
//
//   bench_asuan [--boxes N] [--dir FOLDER] [--keep] [--station PROGRAM]
//
// Beside them, the floors measured in the same run against the same PLC: one tag read through the
// client library, and the station's poll period. From the rise the station waits for its next poll
// (half a period on average) and then reads 33 tags (the identifier and the 32 read tags) before it
// queues its "0", so those two bound the first time from below.
#include "asuan_source.h"
#include "bench_support.h"
#include "database_error.h"
#include "host_database.h"
#include "opc_client.h"
#include "query_helpers.h"
#include "session.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const char* const kUser = "OPERADOR"; // as `--user operador` names it
constexpr int kLine = 3;
// Pre-labels of the line's product made for the run, after the demo's own.
constexpr qint64 kFirstPreLabel = 1300100000;
constexpr int kFloorReads = 1000;
constexpr int kWarmUp = 50;
const QString kIdentifier = QStringLiteral("ns=1;s=Linha3.LeituraPronta");
const QString kFirstReadTag = QStringLiteral("ns=1;s=Linha3.Leitura[0]");

struct Options {
    int boxes = 300;
    QString folder;
    bool keep = false;
    QString station = QStringLiteral(BENCH_DEFAULT_STATION);
};

// The demo plant with `boxes` more pre-labels of line 3, an item that never completes, and the
// PLC's tags on `port`.
void buildPlant(const QString& path, int boxes, quint16 port) {
    hostdb::createDatabaseFile(path, QString::fromLatin1(kUser), true, GetStationName());
    Session session(QStringLiteral("bench_asuan"));
    session.open(path, QString::fromLatin1(kUser));
    Transaction unit(session);
    const QString insert = QStringLiteral(
        "insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, codigo_empresa, id_linha_producao, "
        "sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) "
        "values (:id, 1, 3, 301, 3001, 30011, 'N', sysdate, 'BENCH')");
    for (int k = 0; k < boxes; ++k)
        session.run(insert, {{QStringLiteral("id"), kFirstPreLabel + k}});
    session.run(QStringLiteral("update velda_pcp.item_tabela_pcp set quantidade_produzir = 1e12 "
                               "where id_item_tabela_pcp = 30011"));
    session.run(QStringLiteral("update velda_pcp.parametro_balanca set plc_tag_server = :server"),
                {{QStringLiteral("server"), QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port)}});
    unit.commit();
    session.close();
}

// One tag read through the client library the station loads, against the PLC.
std::optional<Floor> tagReadFloor(const QString& libraryFolder, const QString& server) {
    OpcClient client;
    QString error;
    if (!client.load(libraryFolder, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return std::nullopt;
    }
    const int connection = client.connect(server);
    const int group = connection == -1 ? -1 : client.addGroup(connection);
    const int item = group == -1 ? -1 : client.addItem(connection, group, kFirstReadTag);
    if (item == -1) {
        std::fprintf(stderr, "the PLC's tags cannot be read: %s\n", qPrintable(client.lastError()));
        return std::nullopt;
    }
    std::vector<double> ms;
    for (int k = 0; k < kWarmUp + kFloorReads; ++k) {
        const auto t0 = BenchClock::now();
        if (!client.read(connection, group, item)) {
            std::fprintf(stderr, "a tag read failed: %s\n", qPrintable(client.lastError()));
            return std::nullopt;
        }
        if (k >= kWarmUp)
            ms.push_back(msSince(t0));
    }
    client.disconnect(connection);
    return floorOf(ms);
}

// A `station` process beside the tool, its standard output gathered.
class StationProcess {
public:
    StationProcess(const QString& program, const QStringList& args) {
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    ~StationProcess() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Waits up to `ms` for a line of standard output holding `text`.
    bool waitFor(const QString& text, int ms) {
        const auto t0 = BenchClock::now();
        while (!output().contains(text)) {
            if (m_process.state() == QProcess::NotRunning || msSince(t0) > ms)
                return false;
            m_process.waitForReadyRead(200);
        }
        return true;
    }
    // Waits for the end; false when it did not end in time or failed.
    bool finished(int ms) { return m_process.waitForFinished(ms) && m_process.exitCode() == 0; }
    QString output() {
        m_out += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_out);
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_out;
};

// The times the PLC printed for the station's writes of `value`, in ms after the rise.
std::vector<double> writeTimes(const QString& simulatorOutput, const QString& value) {
    const QRegularExpression written(
        QStringLiteral(R"re(PLC: a estação escreveu "%1" em \S+ \((\d+\.\d) ms após a subida)re").arg(value));
    std::vector<double> ms;
    for (auto it = written.globalMatch(simulatorOutput); it.hasNext();)
        ms.push_back(it.next().captured(1).toDouble());
    return ms;
}

void printTimes(const char* what, const std::vector<double>& ms) {
    std::printf("  %-34s p50 %6.1f ms   p90 %6.1f ms   p99 %6.1f ms   max %6.1f ms\n", what,
                percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99), percentile(ms, 1.0));
}

int run(const Options& options) {
    std::optional<QTemporaryDir> temporary;
    const QString folder =
        benchmarkFolder(options.folder, options.keep, QStringLiteral("bench_asuan"), temporary);
    if (folder.isEmpty())
        return 2;
    const QString path = QDir(folder).filePath(QStringLiteral("asuan.db"));
    for (const char* left : {"", "-wal", "-shm"}) // by an earlier run in the same folder
        QFile::remove(path + QLatin1String(left));
    const quint16 port = freePort();
    const QString server = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port);
    try {
        buildPlant(path, options.boxes, port);
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "the plant could not be built: %s\n", qPrintable(e.message()));
        return 2;
    }
    const QStringList common{QStringLiteral("--db"),   path,
                             QStringLiteral("--line"), QString::number(kLine),
                             QStringLiteral("--user"), QString::fromLatin1(kUser)};

    StationProcess simulator(options.station,
                             QStringList{QStringLiteral("simulate")} + common +
                                 QStringList{QStringLiteral("--count"), QString::number(options.boxes)});
    if (!simulator.waitFor(QStringLiteral("aguardando a estação"), 60000)) {
        std::fprintf(stderr, "the PLC did not start:\n%s%s\n", qPrintable(simulator.output()),
                     qPrintable(simulator.errors()));
        return 2;
    }
    // Before the station connects, so that nothing else reads the PLC meanwhile.
    const std::optional<Floor> read = tagReadFloor(QFileInfo(options.station).path(), server);
    if (!read)
        return 2;

    std::fprintf(stderr, "%d boxes through the PLC at %s\n", options.boxes, qPrintable(server));
    const auto t0 = BenchClock::now();
    StationProcess station(options.station, QStringList{QStringLiteral("run")} + common);
    const bool done = simulator.finished(60000 + options.boxes * 2000);
    const double elapsed = seconds(t0);
    const QString out = simulator.output();
    if (!done) {
        std::fprintf(stderr, "the simulator did not finish its boxes:\n%s%s\n", qPrintable(out.right(4000)),
                     qPrintable(simulator.errors()));
        return 1;
    }
    const std::vector<double> taken = writeTimes(out, QStringLiteral("0"));
    const std::vector<double> free = writeTimes(out, QStringLiteral("1"));
    const int accepted = int(out.count(QStringLiteral(" → Aceita")));
    if (taken.empty() || free.empty()) {
        std::fprintf(stderr, "the PLC saw no handshake:\n%s\n", qPrintable(out.right(4000)));
        return 1;
    }

    std::printf("Asuan line: %d boxes, %d accepted, %.1f s\n", options.boxes, accepted, elapsed);
    printTimes("identifier's rise → station's \"0\"", taken);
    printTimes("identifier's rise → station's \"1\"", free);
    const double poll = AsuanSource::kPollMs;
    const double expected = poll / 2 + 33 * read->medianMs;
    std::printf("floors, measured in this run:\n");
    std::printf("  one tag read through the library   p50 %6.3f ms   p99 %6.3f ms (%d reads)\n",
                read->medianMs, read->p99Ms, read->count);
    std::printf(
        "  the station's poll period          %6.1f ms (a rise waits %.1f ms for its poll on average)\n",
        poll, poll / 2);
    std::printf("  half a period + 33 reads           %6.1f ms: the rise → \"0\" p50 is %.2f times that\n",
                expected, percentile(taken, 0.5) / expected);
    if (int(taken.size()) != options.boxes || int(free.size()) != options.boxes ||
        accepted != options.boxes) {
        std::fprintf(stderr, "expected %d boxes accepted, each with a \"0\" and a \"1\"\n", options.boxes);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (int a = 1; a < args.size(); ++a) {
        if (args[a] == u"--boxes" && a + 1 < args.size() && args[a + 1].toInt() >= 10) {
            options.boxes = args[++a].toInt();
        } else if (args[a] == u"--dir" && a + 1 < args.size()) {
            options.folder = args[++a];
        } else if (args[a] == u"--keep") {
            options.keep = true;
        } else if (args[a] == u"--station" && a + 1 < args.size()) {
            options.station = args[++a];
        } else {
            const bool help = args[a] == u"--help" || args[a] == u"-h";
            std::fprintf(help ? stdout : stderr,
                         "usage: bench_asuan [--boxes N] [--dir FOLDER] [--keep] [--station PROGRAM]\n"
                         "  --boxes    boxes the PLC presents, at least 10 (default 300)\n"
                         "  --dir      where the database is built (default: a new folder under %s)\n"
                         "  --keep     leave the database and the station's files there\n"
                         "  --station  the station program (default %s)\n",
                         qPrintable(QDir::tempPath()), BENCH_DEFAULT_STATION);
            return help ? 0 : 2;
        }
    }
    return run(options);
}
