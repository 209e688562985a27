// The fault drill of the line's links: for each link, a stream of boxes under which the link is
// dropped and restored again and again, and what the station made of it. `station simulate` plays
// the line's peer (--drop-every, --down-for) against `station run` on the demo plant, one link
// after the other; on a throwaway PostgreSQL server the drill itself plays the Torfresma conveyor
// while the server is halted and resumed.
//
//   link_faults [--drops N] [--down-for S] [--links conveyor,aplipack,reader,network,plc,database]
//               [--dir FOLDER] [--keep] [--station PROGRAM]
//
// Per link it prints the boxes sent and answered (for the lines that hear no answer: recorded),
// lost (sent and never answered: 0 wanted), doubled (a pre-label with two box records: 0 wanted),
// and the time from the peer's return to the next accepted box (p50/p99). Beside it, the floor of
// the same run: the station's first attempt after a loss (the supervisor's first back-off) plus a
// box's own time when nothing fails (p50 of the boxes sent before the first drop cannot be told
// apart, so the p50 of all answered boxes is used).
#include "bench_support.h"
#include "database_error.h"
#include "host_database.h"
#include "link_supervisor.h"
#include "query_helpers.h"
#include "session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <cstdio>
#include <optional>

namespace {

const char* const kUser = "OPERADOR"; // as `--user operador` names it
constexpr qint64 kFirstPreLabel = 1800000000;

struct Options {
    int drops = 20;
    double downForS = 1.0;
    QStringList links{QStringLiteral("conveyor"), QStringLiteral("aplipack"), QStringLiteral("reader"),
                      QStringLiteral("network"),  QStringLiteral("plc"),      QStringLiteral("database")};
    QString folder;
    bool keep = false;
    QString station = QStringLiteral(LINK_FAULTS_DEFAULT_STATION);
};

struct Outcome {
    int sent = 0, answered = 0, accepted = 0, lost = 0, doubled = 0, drops = 0;
    QString recoveryP50 = QStringLiteral("-"), recoveryP99 = QStringLiteral("-");
    QString boxP50 = QStringLiteral("-");
    QString failure; // why the drill of this link could not run
};

// The line each link of the drill belongs to.
int lineOf(const QString& link) {
    if (link == u"aplipack")
        return 2;
    if (link == u"plc")
        return 3;
    if (link == u"database" || link == u"conveyor")
        return 1;
    return 4;
}

// `count` more pre-labels of the line, made like its first one (an Aplipack line's with codes of
// their own), and items that never complete.
void addPreLabels(Session& session, int line, int count) {
    Transaction unit(session);
    for (int k = 0; k < count; ++k) {
        const qint64 id = kFirstPreLabel + line * 100000 + k;
        session.run(QStringLiteral(
                        "insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, "
                        "id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, "
                        "data_criacao, usuario_criacao) "
                        "select :id, case when id_alfa is null then null else :alfa end, codigo_empresa, "
                        "id_linha_producao, sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, 'N', sysdate, "
                        "'DRILL' from velda_pcp.pre_etiqueta where id_pre_etiqueta = (select min(id_pre_etiqueta) "
                        "from velda_pcp.pre_etiqueta where id_linha_producao = :line)"),
                    {{QStringLiteral("id"), id},
                     {QStringLiteral("alfa"), QStringLiteral("DR%1").arg(k, 5, 10, QLatin1Char('0'))},
                     {QStringLiteral("line"), line}});
    }
    session.run(QStringLiteral("update velda_pcp.item_tabela_pcp set quantidade_produzir = 1e12"));
    unit.commit();
}

int doubledBoxes(Session& session) {
    return session
        .run(QStringLiteral("select count(*) from (select id_pre_etiqueta from velda_pcp.producao_automatica "
                            "where id_lote_entrada is not null group by id_pre_etiqueta having count(*) > 1) d"))
        .rows.first()[0]
        .toInt();
}

// The value after "label: " in the simulator's summary.
QString summaryField(const QString& out, const QString& label) {
    const QRegularExpression line(QStringLiteral("^  %1: (.*)$").arg(QRegularExpression::escape(label)),
                                  QRegularExpression::MultilineOption);
    return line.match(out).captured(1).trimmed();
}

// "p50 X ms, p99 Y ms" → {X ms, Y ms}.
std::pair<QString, QString> percentiles(const QString& field) {
    static const QRegularExpression parts(QStringLiteral("p50 (.*), p99 (.*)$"));
    const auto match = parts.match(field);
    if (!match.hasMatch())
        return {QStringLiteral("-"), QStringLiteral("-")};
    return {match.captured(1), match.captured(2)};
}

bool waitFinished(QProcess& process, int ms) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}


// One peer link: `station simulate` with drops against `station run`, on a demo database of its own.
Outcome drillPeer(const Options& o, const QString& folder, const QString& link) {
    Outcome outcome;
    const int line = lineOf(link);
    const QString db = QDir(folder).filePath(link + QStringLiteral(".db"));
    QFile::remove(db);
    hostdb::createDatabaseFile(db, QString::fromLatin1(kUser), true, GetStationName());
    {
        Session session(QStringLiteral("link_faults"));
        session.open(db, QString::fromLatin1(kUser));
        addPreLabels(session, line, o.drops + 1);
        if (link == u"network")
            session.run(QStringLiteral("update velda_pcp.parametro_balanca_item set comunicacao = 'I', "
                                       "ip = '127.0.0.1', ip_porta = :p"),
                        {{QStringLiteral("p"), int(freePort())}});
        if (link == u"plc")
            session.run(QStringLiteral("update velda_pcp.parametro_balanca set plc_tag_server = :s"),
                        {{QStringLiteral("s"), QStringLiteral("opc.tcp://127.0.0.1:%1").arg(freePort())}});
    }
    const QStringList common{"--db", db, "--line", QString::number(line), "--user", "operador"};
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::MergedChannels);
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList simulate = QStringList{"simulate"} + common +
                                 QStringList{"--count", QString::number(o.drops + 1), "--drop-every", "0.001",
                                             "--down-for", QString::number(o.downForS)};
    // A drop after every box: each box but the first comes after the link's return. The Torfresma
    // conveyor connects to the station, which listens first; the other peers listen (or link their
    // devices) before the station opens them.
    const bool stationFirst = link == u"conveyor";
    QProcess& first = stationFirst ? run : simulator;
    first.start(o.station, stationFirst ? QStringList{"run"} + common : simulate);
    QByteArray firstOut;
    const QByteArray ready = stationFirst ? QByteArray("ERP Dispon") : QByteArray("aguardando");
    QDeadlineTimer listening(60000);
    while (!firstOut.contains(ready) && !listening.hasExpired() && first.state() != QProcess::NotRunning) {
        first.waitForReadyRead(200);
        firstOut += first.readAll();
    }
    QByteArray simulated = stationFirst ? QByteArray() : firstOut;
    if (stationFirst)
        simulator.start(o.station, simulate);
    else
        run.start(o.station, QStringList{"run"} + common);
    const int boundMs = (o.drops + 1) * int(o.downForS * 1000 + 30000);
    QDeadlineTimer deadline(boundMs);
    while (simulator.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        simulator.waitForReadyRead(500);
        simulated += simulator.readAll();
    }
    if (!waitFinished(simulator, 1000)) {
        outcome.failure = QStringLiteral("o simulador não terminou em %1 s").arg(boundMs / 1000);
        stopProcess(simulator, 15000);
    }
    simulated += simulator.readAll();
    stopProcess(run, 15000);
    const QString out = QString::fromUtf8(simulated);
    outcome.sent = summaryField(out, QStringLiteral("leituras enviadas")).toInt();
    outcome.answered = summaryField(out, QStringLiteral("respondidas")).toInt();
    outcome.accepted = summaryField(out, QStringLiteral("aceitas")).toInt();
    outcome.lost = summaryField(out, QStringLiteral("sem resposta")).toInt();
    outcome.drops = summaryField(out, QStringLiteral("quedas da ligação")).toInt();
    std::tie(outcome.recoveryP50, outcome.recoveryP99) =
        percentiles(summaryField(out, QStringLiteral("da volta da ligação à próxima caixa aceita")));
    outcome.boxP50 = percentiles(summaryField(out, QStringLiteral("tempo da leitura à resposta"))).first;
    if (outcome.sent == 0 && outcome.failure.isEmpty())
        outcome.failure = out.right(400).trimmed();
    Session session(QStringLiteral("link_faults"));
    session.open(db, QString::fromLatin1(kUser));
    outcome.doubled = doubledBoxes(session);
    return outcome;
}

bool cluster(const QString& command, const QString& folder) {
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral(LINK_FAULTS_PG_CLUSTER), command, folder});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString ms(double value) {
    return QString::number(value, 'f', 2).replace(u'.', u',') + QStringLiteral(" ms");
}

// The database: a throwaway PostgreSQL server halted and resumed under a Torfresma conveyor that
// the drill plays. During each halt one box is sent (the line must hear it rejected); after the
// resume boxes are sent until one is accepted.
Outcome drillDatabase(const Options& o) {
    Outcome outcome;
    const QString folder = QDir::tempPath() + QStringLiteral("/link-faults-pg-%1").arg(QCoreApplication::applicationPid());
    if (!cluster(QStringLiteral("start"), folder)) {
        outcome.failure = QStringLiteral("não foi possível iniciar um PostgreSQL descartável (scripts/pg_cluster.sh)");
        return outcome;
    }
    const auto removeCluster = qScopeGuard([&] { cluster(QStringLiteral("stop"), folder); });
    QFile env(folder + QStringLiteral("/env"));
    env.open(QIODevice::ReadOnly);
    QString connection;
    for (const QByteArray& line : env.readAll().split('\n')) {
        if (line.startsWith("STATION_POSTGRES="))
            connection = QString::fromUtf8(line.mid(17));
        if (line.startsWith("PGPASSFILE="))
            qputenv("PGPASSFILE", line.mid(11));
    }
    const quint16 port = freePort();
    {
        QProcess init;
        init.start(o.station, {"db", "init", "--db", connection, "--demo", "--user", "operador"});
        init.waitForFinished(120000);
        Session session(QStringLiteral("link_faults"));
        session.openServer(connection, QString::fromLatin1(kUser));
        addPreLabels(session, 1, 2 * o.drops + 10);
        session.run(QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = :p "
                                   "where id_linha_producao = 1"),
                    {{QStringLiteral("p"), int(port)}});
    }
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(o.station, {"run", "--db", connection, "--line", "1", "--user", "operador"});
    QTcpSocket conveyor;
    QDeadlineTimer connecting(60000);
    while (!connectConveyor(conveyor, port).isEmpty() && !connecting.hasExpired())
        QThread::msleep(200);
    if (conveyor.state() != QAbstractSocket::ConnectedState) {
        outcome.failure = QStringLiteral("a estação não abriu a porta %1").arg(port);
        stopProcess(run, 15000);
        return outcome;
    }
    qint64 next = kFirstPreLabel + 100000;
    int grams = 20800;
    std::vector<double> recovery, boxes;
    // One box, its whole answer (nothing more for a moment) or empty after 40 s.
    const auto exchange = [&](qint64 preLabel) {
        ++outcome.sent;
        const auto t0 = BenchClock::now();
        conveyor.write(reading(1001, preLabel, 4, grams++));
        conveyor.flush();
        QByteArray answer;
        while (conveyor.waitForReadyRead(answer.isEmpty() ? 40000 : 300))
            answer += conveyor.readAll();
        if (answer.isEmpty())
            ++outcome.lost;
        else
            ++outcome.answered;
        if (answer == acceptedAnswer()) {
            ++outcome.accepted;
            boxes.push_back(msSince(t0));
        }
        return answer;
    };
    exchange(next++);
    for (int drop = 0; drop < o.drops; ++drop) {
        if (!cluster(QStringLiteral("halt"), folder)) {
            outcome.failure = QStringLiteral("o servidor não parou");
            break;
        }
        ++outcome.drops;
        exchange(next); // rejected: the same pre-label is accepted later
        QThread::msleep(qulonglong(o.downForS * 1000));
        if (!cluster(QStringLiteral("resume"), folder)) {
            outcome.failure = QStringLiteral("o servidor não voltou");
            break;
        }
        const auto back = BenchClock::now();
        QDeadlineTimer bound(60000);
        while (exchange(next) != acceptedAnswer() && !bound.hasExpired()) {
        }
        recovery.push_back(msSince(back));
        ++next;
    }
    stopProcess(run, 15000);
    if (!recovery.empty()) {
        outcome.recoveryP50 = ms(percentile(recovery, 0.5));
        outcome.recoveryP99 = ms(percentile(recovery, 0.99));
    }
    if (!boxes.empty())
        outcome.boxP50 = ms(percentile(boxes, 0.5));
    Session session(QStringLiteral("link_faults"));
    session.openServer(connection, QString::fromLatin1(kUser));
    outcome.doubled = doubledBoxes(session);
    // A box the line heard rejected must have its failure record: one per box sent during a halt.
    const int failureRecords =
        session
            .run(QStringLiteral("select count(*) from velda_pcp.producao_automatica where id_lote_entrada is null"))
            .rows.first()[0]
            .toInt();
    if (failureRecords < outcome.drops)
        outcome.failure = QStringLiteral("%1 registro(s) de falha para %2 queda(s)").arg(failureRecords).arg(outcome.drops);
    return outcome;
}

std::optional<Options> parse(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == u"--drops" && hasValue)
            o.drops = args[++i].toInt();
        else if (a == u"--down-for" && hasValue)
            o.downForS = args[++i].toDouble();
        else if (a == u"--links" && hasValue)
            o.links = args[++i].split(u',', Qt::SkipEmptyParts);
        else if (a == u"--dir" && hasValue)
            o.folder = args[++i];
        else if (a == u"--keep")
            o.keep = true;
        else if (a == u"--station" && hasValue)
            o.station = args[++i];
        else
            return std::nullopt;
    }
    if (o.drops < 1 || o.downForS <= 0)
        return std::nullopt;
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse(app.arguments());
    if (!options) {
        std::fprintf(stderr, "uso: link_faults [--drops N] [--down-for S] [--links conveyor,aplipack,reader,network,"
                             "plc,database] [--dir PASTA] [--keep] [--station PROGRAMA]\n");
        return 2;
    }
    std::optional<QTemporaryDir> temporary;
    const QString folder = benchmarkFolder(options->folder, options->keep, QStringLiteral("link_faults"), temporary);
    if (folder.isEmpty())
        return 1;
    std::printf("%d quedas por ligação, cada uma de %.1f s; piso da volta: a primeira nova tentativa da estação "
                "(%lld ms) mais o p50 de uma caixa\n",
                options->drops, options->downForS, qlonglong(LinkSupervisor::kFirstRetry.count()));
    std::printf("%-10s %7s %10s %7s %8s %7s %14s %14s %12s\n", "ligação", "quedas", "enviadas", "resp.",
                "perdidas", "dobradas", "volta p50", "volta p99", "caixa p50");
    bool clean = true;
    for (const QString& link : options->links) {
        Outcome o;
        try {
            o = link == u"database" ? drillDatabase(*options) : drillPeer(*options, folder, link);
        } catch (const std::exception& e) {
            o.failure = QString::fromUtf8(e.what());
        }
        std::printf("%-10s %7d %10d %7d %8d %7d %14s %14s %12s\n", qPrintable(link), o.drops, o.sent, o.answered,
                    o.lost, o.doubled, qPrintable(o.recoveryP50), qPrintable(o.recoveryP99), qPrintable(o.boxP50));
        if (!o.failure.isEmpty())
            std::printf("  %s\n", qPrintable(o.failure));
        std::fflush(stdout);
        clean = clean && o.failure.isEmpty() && o.lost == 0 && o.doubled == 0 && o.drops == options->drops;
    }
    return clean ? 0 : 1;
}
