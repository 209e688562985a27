// The fault drill of the label printer: a stream of boxes through `station run` on the demo plant
// (line 1, the Torfresma conveyor played here), whose labels go to a network printer stand-in that
// is away for a while at regular times and hangs once. Then the printer stays up until every label
// has come, and the drill tells what the printer received against what the boxes asked for.
//
//   label_faults [--boxes N] [--interval MS] [--down-every S] [--down-for S] [--pause MS]
//                [--dir FOLDER] [--keep] [--station PROGRAM]
//
// It prints the labels expected (one per accepted box), received, missing (0 wanted), doubled (0
// wanted) and out of order (0 wanted: a label after one of a later box), and the per-box answer
// time p50/p99 with labels on (the stand-in) beside labels off (a first, shorter stream on a
// station without a printer, in the same run), and the floor: a bare round trip of the link.
#include "bench_support.h"
#include "printer_stand_in.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace {

const char* const kUser = "operador";
constexpr qint64 kFirstPreLabel = 3000000000;

struct Options {
    int boxes = 1000;
    int intervalMs = 50;
    int downEveryS = 20;
    int downForS = 5;
    int pauseMs = 20;
    QString folder;
    bool keep = false;
    QString station = QStringLiteral(LABEL_FAULTS_DEFAULT_STATION);
};

QString sqlValue(const Options& o, const QString& db, const QString& statement) {
    const Command c = runCommand(o.station, {"sql", "--db", db, "--user", kUser, "-c", statement});
    if (c.exitCode != 0)
        throw std::runtime_error(("station sql: " + c.err).toStdString());
    return QString::fromUtf8(c.out);
}

// The printer's faults while the boxes flow: away (refusing) for `downFor` every `downEvery`,
// and once hanging (taking connections, answering nothing) as long.
class FaultSchedule {
public:
    FaultSchedule(PrinterStandIn& printer, const Options& o) {
        m_thread = std::thread([this, &printer, o] {
            int round = 0;
            while (waitFor(std::chrono::seconds(o.downEveryS))) {
                const auto mode = round == 1 ? PrinterStandIn::Mode::Hanging : PrinterStandIn::Mode::Refusing;
                printer.setMode(mode);
                ++(mode == PrinterStandIn::Mode::Hanging ? hangs : outages);
                const bool going = waitFor(std::chrono::seconds(o.downForS));
                printer.setMode(PrinterStandIn::Mode::Normal);
                if (!going)
                    return;
                ++round;
            }
        });
    }
    ~FaultSchedule() { stop(); }
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<int> outages{0}, hangs{0};

private:
    bool waitFor(std::chrono::seconds s) {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_for(lock, s, [this] { return m_stop; });
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// Starts `station run` on line 1, its output into `outFile` (never a pipe nobody drains), and waits
// until it waits for the conveyor; false after saying why.
bool startStation(QProcess& run, const Options& o, const QString& db, const QString& folder,
                  const QString& outFile) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PRODUCAO_AUTOMATICA_SETTINGS"), QDir(folder).filePath("producao_automatica.ini"));
    env.insert(QStringLiteral("TMPDIR"), folder); // the line log goes there
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setStandardOutputFile(outFile);
    run.start(o.station, {"run", "--db", db, "--line", "1", "--user", kUser});
    const auto out = [&outFile] {
        QFile f(outFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QDeadlineTimer ready(60000);
    while (!out().contains("ERP Dispon") && !ready.hasExpired() && run.state() != QProcess::NotRunning)
        run.waitForFinished(200);
    if (out().contains("ERP Dispon"))
        return true;
    std::fprintf(stderr, "label_faults: a estação não ficou pronta:\n%s\n", out().constData());
    return false;
}

// `count` boxes from pre-label `first`, one every `intervalMs`, to the station on `port`; the
// answer times in ms (fewer after saying why when the stream broke).
std::vector<double> stream(const Options& o, quint16 port, qint64 first, int count, const QString& log) {
    std::vector<double> ms;
    QTcpSocket conveyor;
    const QString why = connectConveyor(conveyor, port);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "label_faults: %s\n", qPrintable(why));
        return ms;
    }
    for (int i = 0; i < count; ++i) {
        const auto t0 = BenchClock::now();
        conveyor.write(reading(1001, first + i, 4, 19000 + (i % 400) * 10));
        QByteArray answer;
        if (!readAtLeast(conveyor, answer, acceptedAnswer().size()) || answer != acceptedAnswer()) {
            std::fprintf(stderr, "label_faults: a caixa %d teve a resposta \"%s\" (a saída da estação está em %s)\n",
                         i, answer.constData(), qPrintable(log));
            break;
        }
        ms.push_back(msSince(t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
    }
    return ms;
}


int drill(const Options& o, const QString& folder) {
    const QString db = QDir(folder).filePath(QStringLiteral("labels.db"));
    QFile::remove(db);
    const Command init = runCommand(o.station, {"db", "init", "--db", db, "--demo", "--user", kUser});
    if (init.exitCode != 0) {
        std::fprintf(stderr, "label_faults: station db init: %s\n", init.err.constData());
        return 2;
    }
    // Labels leave at the drill's pace, not a real printer's 800 ms.
    QFile ini(QDir(folder).filePath(QStringLiteral("producao_automatica.ini")));
    if (!ini.open(QIODevice::WriteOnly) ||
        ini.write(QStringLiteral("[labels]\npause_after_print_ms=%1\n").arg(o.pauseMs).toUtf8()) < 0)
        return 2;
    ini.close();
    const int offBoxes = std::max(20, o.boxes / 5);
    const quint16 port = freePort();
    QString script = QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = %1, "
                                    "imprime_etiqueta_erro = 0 where id_linha_producao = 1;\n"
                                    "update velda_pcp.item_tabela_pcp set quantidade_produzir = 1e12;\n"
                                    "update velda_pcp.parametro_balanca set porta_impressora_1 = null;\n")
                         .arg(port);
    for (int k = 0; k < offBoxes + o.boxes; ++k)
        script += QStringLiteral("insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, codigo_empresa, "
                                 "id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, "
                                 "data_criacao, usuario_criacao) values (%1, 1, 1, 101, 1001, 10011, 'N', sysdate, "
                                 "'DRILL');\n")
                      .arg(kFirstPreLabel + k);
    QFile file(QDir(folder).filePath(QStringLiteral("prepare.sql")));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return 2;
    file.close();
    if (runCommand(o.station, {"sql", "--db", db, "--user", kUser, "-f", file.fileName()}).exitCode != 0) {
        std::fprintf(stderr, "label_faults: the drill's pre-labels could not be made\n");
        return 2;
    }

    std::printf("%d caixas com etiqueta (uma a cada %d ms), a impressora fora por %d s a cada %d s e travada "
                "uma vez; antes, %d caixas sem impressora\n",
                o.boxes, o.intervalMs, o.downForS, o.downEveryS, offBoxes);
    std::fflush(stdout);
    const Floor floor = roundTripFloor(reading(1001, 1, 4, 20000), acceptedAnswer(), 200);

    // Labels off: the station has no printer.
    std::vector<double> offMs;
    {
        QProcess run;
        const QString log = QDir(folder).filePath(QStringLiteral("station-sem-impressora.out"));
        if (!startStation(run, o, db, folder, log))
            return 1;
        offMs = stream(o, port, kFirstPreLabel, offBoxes, log);
        stopProcess(run, 30000);
    }

    // Labels on, through the stand-in and its faults. The station runs on until its labels are in.
    PrinterStandIn printer;
    sqlValue(o, db, QStringLiteral("update velda_pcp.parametro_balanca set porta_impressora_1 = '%1'")
                        .arg(printer.portName()));
    QProcess run;
    const QString onLog = QDir(folder).filePath(QStringLiteral("station.out"));
    if (!startStation(run, o, db, folder, onLog))
        return 1;
    std::vector<double> onMs;
    int outages = 0, hangs = 0;
    {
        FaultSchedule faults(printer, o);
        onMs = stream(o, port, kFirstPreLabel + offBoxes, o.boxes, onLog);
        faults.stop();
        outages = faults.outages;
        hangs = faults.hangs;
    }
    printer.setMode(PrinterStandIn::Mode::Normal);

    const QStringList expected =
        sqlValue(o, db,
                 QStringLiteral("select le.numero_caixa from velda_pcp.producao_automatica pa join "
                                "velda_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada where "
                                "pa.id_pre_etiqueta >= %1 order by pa.id_producao_automatica")
                     .arg(kFirstPreLabel + offBoxes))
            .split(u'\n', Qt::SkipEmptyParts)
            .mid(1);
    // What is still queued goes now; the printer stays up until every box's label came, or nothing
    // more came for 30 s.
    static const QRegularExpression number(QStringLiteral("\\^FD(\\d{9})\\^FS"));
    const auto receivedNumbers = [&printer] {
        QStringList numbers;
        for (const QByteArray& label : printer.labels())
            numbers << number.match(QString::fromUtf8(label)).captured(1);
        return numbers;
    };
    const QSet<QString> wanted(expected.begin(), expected.end());
    for (;;) {
        const QStringList now = receivedNumbers();
        if (QSet<QString>(now.begin(), now.end()).contains(wanted) ||
            !printer.waitForLabels(int(now.size()) + 1, 30000))
            break;
    }
    stopProcess(run, 30000);

    const QStringList received = receivedNumbers();
    QHash<QString, int> times;
    for (const QString& n : received)
        ++times[n];
    int missing = 0, doubled = 0, outOfOrder = 0;
    QStringList missingShown, doubledShown;
    QHash<QString, int> position;
    for (int i = 0; i < expected.size(); ++i) {
        position.insert(expected[i], i);
        if (!times.contains(expected[i])) {
            ++missing;
            missingShown << expected[i];
        }
    }
    for (auto it = times.begin(); it != times.end(); ++it)
        if (it.value() > 1) {
            doubled += it.value() - 1;
            doubledShown << it.key();
        }
    int last = -1;
    for (const QString& n : received) {
        const int at = position.value(n, -1);
        if (at < last)
            ++outOfOrder;
        last = std::max(last, at);
    }
    const auto ms = [](const std::vector<double>& v, double q) {
        return v.empty() ? QStringLiteral("-") : QString::number(percentile(v, q), 'f', 2) + QStringLiteral(" ms");
    };
    std::printf("quedas da impressora: %d, travamentos: %d (pausa após cada etiqueta: %d ms)\n", outages, hangs,
                o.pauseMs);
    std::printf("etiquetas esperadas %lld, recebidas %lld, faltando %d, dobradas %d, fora de ordem %d\n",
                qlonglong(expected.size()), qlonglong(received.size()), missing, doubled, outOfOrder);
    if (!missingShown.isEmpty())
        std::printf("  faltando: %s\n", qPrintable(missingShown.mid(0, 20).join(u' ')));
    if (!doubledShown.isEmpty())
        std::printf("  dobradas: %s\n", qPrintable(doubledShown.mid(0, 20).join(u' ')));
    std::printf("resposta por caixa    p50         p99\n");
    std::printf("  com etiquetas  %10s  %10s   (%zu caixas)\n", qPrintable(ms(onMs, 0.5)), qPrintable(ms(onMs, 0.99)),
                onMs.size());
    std::printf("  sem impressora %10s  %10s   (%zu caixas)\n", qPrintable(ms(offMs, 0.5)),
                qPrintable(ms(offMs, 0.99)), offMs.size());
    std::printf("  piso: ida e volta da ligação sem banco  p50 %.3f ms, p99 %.3f ms\n", floor.medianMs, floor.p99Ms);
    return missing == 0 && doubled == 0 && outOfOrder == 0 && onMs.size() == size_t(o.boxes) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto next = [&]() -> QString {
            if (i + 1 >= args.size())
                throw std::invalid_argument(a.toStdString());
            return args[++i];
        };
        try {
            if (a == u"--boxes")
                o.boxes = next().toInt();
            else if (a == u"--interval")
                o.intervalMs = next().toInt();
            else if (a == u"--down-every")
                o.downEveryS = next().toInt();
            else if (a == u"--down-for")
                o.downForS = next().toInt();
            else if (a == u"--pause")
                o.pauseMs = next().toInt();
            else if (a == u"--dir")
                o.folder = next();
            else if (a == u"--keep")
                o.keep = true;
            else if (a == u"--station")
                o.station = next();
            else
                throw std::invalid_argument(a.toStdString());
        } catch (const std::invalid_argument&) {
            std::fprintf(stderr,
                         "uso: label_faults [--boxes N] [--interval MS] [--down-every S] [--down-for S] "
                         "[--pause MS] [--dir PASTA] [--keep] [--station PROGRAMA]\n");
            return 2;
        }
    }
    if (o.boxes < 1 || o.downEveryS < 1 || o.downForS < 1 || o.intervalMs < 0) {
        std::fprintf(stderr, "label_faults: números inválidos\n");
        return 2;
    }
    std::optional<QTemporaryDir> temporary;
    const QString folder = benchmarkFolder(o.folder, o.keep, QStringLiteral("label_faults"), temporary);
    if (folder.isEmpty())
        return 2;
    try {
        return drill(o, folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "label_faults: %s\n", e.what());
        return 2;
    }
}
