#include "station_fleet.h"

#include "bench_plant.h"
#include "bench_support.h"
#include "database_error.h"
#include "error_codes.h"
#include "session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Station 0 owns 3000000000 to 3000099999, station 1 starts at 3000100000. With at most
// kPerStation readings the ranges do not meet, and up to 9000 stations stay below kSharedPreLabel.
constexpr qint64 kOwnPreLabel = 3000000000;    // station s, reading k: + s * kPerStation + k
constexpr qint64 kPerStation = 100000;         // readings a station may have
constexpr qint64 kSharedPreLabel = 3900000000; // read by every station at k: + k / kSharedEvery
// Readings 9, 19, 29... of a plan are the shared ones; they carry kSharedPreLabel + 0, + 1, + 2...
constexpr int kSharedEvery = 10;
// These readings are still sent and counted as accepted or rejected; only their times are dropped.
// The floor loops skip the same number of rounds.
constexpr int kFleetWarmUp = 10; // readings of each station left out of the times
constexpr int kFleetFloorCommits = 500;
// Applies twice to a station: once to the start of the process and again to the wait until it
// listens.
constexpr int kStartMs = 30000;
constexpr int kExitMs = 30000;
// prepare writes the same number as a literal when it inserts the pre-labels, so the two must
// change together.
constexpr int kClosingItem = 10011;
const char* const kFleetUser = "operador";

// One reading as it goes over the wire, with what prepare needs to insert the matching pre-label.
struct Planned {
    QByteArray message;
    qint64 preLabel = 0;
    bool closingItem = false; // product 1001, of the item that closes
    bool shared = false;
};

// Depends on its arguments alone, which it must: prepare and run call it separately and have to
// get the same pre-labels. For station 1, reading 0 is pre-label 3000100000 of product 1001 at
// 19130 g, and reading 9 is shared pre-label 3900000000 of product 1002 at 19760 g.
std::vector<Planned> planOf(int station, int readings) {
    std::vector<Planned> plan;
    for (int k = 0; k < readings; ++k) {
        Planned p;
        // Different weights at every station and box: the station ignores a reading identical to
        // the one before.
        const int grams = 19000 + ((k * 7 + station * 13) % 400) * 10;
        // The pre-label leaves the station out of the sum, so the stations compete for the same
        // one at about the same time. The weight still differs from station to station.
        if (k % kSharedEvery == kSharedEvery - 1) {
            p.preLabel = kSharedPreLabel + k / kSharedEvery;
            p.shared = true;
            p.message = reading(1002, p.preLabel, 4, grams);
        } else {
            p.preLabel = kOwnPreLabel + station * kPerStation + k;
            // Of ten readings, 0, 2, 4, 6 and 8 go to the closing item; 1, 3, 5 and 7 are the
            // station's own of product 1002, and 9 is shared.
            p.closingItem = k % 2 == 0;
            p.message = reading(p.closingItem ? 1001 : 1002, p.preLabel, 4, grams);
        }
        plan.push_back(p);
    }
    return plan;
}

// What one station's conveyor saw.
struct ConveyorRun {
    // run() fills the port and the plan before the threads start. The other fields are written by
    // this station's feed() thread alone and read after it is joined, so no lock is needed.
    quint16 port = 0;
    std::vector<Planned> plan;
    std::vector<double> ms; // after the warm-up
    int accepted = 0;
    std::map<QByteArray, int> rejected; // by answer
    // Empty when the whole plan was answered. Otherwise feed() gave up at that point, the
    // remaining readings were not sent and `end` was not set.
    QString failure;
    BenchClock::time_point measureStart, end;
};

// feed() compares bytes, so this has to match what the station sends exactly, including Latin-1
// with one byte per accented letter.
QByteArray rejectedAnswer(ErrorCode code) {
    return (QStringLiteral("400: ") + errorText(code)).toLatin1();
}

// The answers a reading may get here: accepted, the pre-label already boxed, the item complete
// (while the item is open, or once it is closed and leaves the order search); and a box that
// failed, which must not happen but is counted rather than waited out.
QList<QByteArray> knownAnswers() {
    // The list also tells feed() where an answer ends: it reads until the buffer equals one of
    // these. An answer missing here would run into the timeout, and one that began another would
    // be taken for the whole.
    QList<QByteArray> answers{acceptedAnswer()};
    for (ErrorCode code :
         {ErrorCode::ERROR_0005, ErrorCode::ERROR_0016, ErrorCode::ERROR_0006, ErrorCode::ERROR_9999})
        answers << rejectedAnswer(code);
    return answers;
}

// Sends the readings back to back on a thread of its own, each once the whole answer to the one
// before has come; starts when `go` is set, so that every station is busy at once.
void feed(ConveyorRun& run, const QList<QByteArray>& answers, std::shared_future<void> go) {
    // Created in the thread that uses it, as Qt asks of a socket. The blocking waitFor calls do
    // without an event loop.
    QTcpSocket socket;
    if (const QString why = connectConveyor(socket, run.port); !why.isEmpty()) {
        run.failure = QStringLiteral("cannot connect to the station: %1").arg(why);
        return;
    }
    // The connection is already up here, so connecting is not part of the measured time.
    go.wait();
    // Replaced when reading 10 is reached; it stays only for a plan no longer than the warm-up.
    run.measureStart = BenchClock::now();
    for (size_t k = 0; k < run.plan.size(); ++k) {
        if (k == size_t(kFleetWarmUp))
            run.measureStart = BenchClock::now();
        QByteArray got;
        // Taken before the write, so a time covers sending, the station's work and the arrival of
        // the last byte of the answer.
        const auto t0 = BenchClock::now();
        socket.write(run.plan[k].message);
        socket.flush();
        // TCP may deliver an answer in pieces, so they are gathered until the buffer is a whole
        // known answer. The 10 s apply to each wait for more bytes.
        while (!answers.contains(got)) {
            if (!socket.waitForReadyRead(10000)) {
                run.failure = QStringLiteral("reading %1 (%2): no complete answer within 10 s (got \"%3\")")
                                  .arg(k)
                                  .arg(QString::fromLatin1(run.plan[k].message), QString::fromLatin1(got));
                return;
            }
            got += socket.readAll();
        }
        if (k >= size_t(kFleetWarmUp))
            run.ms.push_back(msSince(t0));
        if (got == acceptedAnswer())
            ++run.accepted;
        else
            ++run.rejected[got];
    }
    run.end = BenchClock::now();
}

// Processor time (user and system) of a process of this machine, from /proc; 0 when it is gone.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name stands in parentheses and may itself hold blanks or parentheses, so fields
    // are counted from the last ')'. Skipping it and the blank makes field 0 the state, 11 utime
    // and 12 stime.
    const QByteArray text = stat.readAll();
    // After the command's closing parenthesis: state, then 10 fields up to utime and stime.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Both are in clock ticks: 250 + 50 ticks at 100 per second are 3.0 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Lets run() tell a bench that could not be set up (status 2) from another failure (status 1). It
// derives from std::exception, so its catch has to come before the general one.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The server's connection text with another database in it.
QString withDatabase(const QString& server, const QString& database) {
    return server.left(server.lastIndexOf(u'/') + 1) + database;
}

// For queries of a single value. -1 means no row came back, which fails the checks that expect 0.
qint64 number(Session& session, const QString& sql) {
    const ResultSet r = session.run(sql);
    return r.rows.isEmpty() ? -1 : r.rows[0].value(0).toLongLong();
}

// One `station run` on line 1, its output in a folder of its own.
class StationProcess {
public:
    // A folder per station keeps settings, line log and output apart, since several stations run
    // on this machine at once. Throws SetupError when the settings cannot be written or the
    // process does not start.
    StationProcess(const QString& program, const QString& database, const QString& folder) {
        QDir().mkpath(folder);
        const QString settings = QDir(folder).filePath(QStringLiteral("station.ini"));
        QFile ini(settings);
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[labels]\npause_after_print_ms=0\n") < 0)
            throw SetupError(QStringLiteral("cannot write %1").arg(settings).toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PRODUCAO_AUTOMATICA_SETTINGS"), settings);
        env.insert(QStringLiteral("TMPDIR"), folder); // the line log
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_out = QDir(folder).filePath(QStringLiteral("station.out"));
        // A file instead of a pipe: nobody has to empty it while the readings run, and it can be
        // read again from the start as often as needed.
        m_process.setStandardOutputFile(m_out);
        m_process.setStandardErrorFile(QDir(folder).filePath(QStringLiteral("station.err")));
        m_process.start(program,
                        {QStringLiteral("run"), QStringLiteral("--db"), database, QStringLiteral("--line"),
                         QStringLiteral("1"), QStringLiteral("--user"), QString::fromLatin1(kFleetUser)});
        if (!m_process.waitForStarted(kStartMs))
            throw SetupError(
                QStringLiteral("the station did not start: %1").arg(m_process.errorString()).toStdString());
    }
    // Reached with a live process when stop() timed out or an exception unwinds run(). The wait
    // after the kill keeps the process from outliving this object.
    ~StationProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kExitMs);
        }
    }

    // Until the cycle says it waits for the conveyor (its server then listens), with a bound.
    void waitUntilWaiting() {
        // Compared as UTF-8 bytes with the station's output, so a change to the station's wording
        // has to be made here too.
        const QByteArray waiting = QStringLiteral("ERP Disponível - Aguardando...").toUtf8();
        const QDeadlineTimer deadline(kStartMs);
        while (!deadline.hasExpired()) {
            QFile out(m_out);
            // Read from the beginning each time: the previous look may have caught the line half
            // written.
            if (out.open(QIODevice::ReadOnly) && out.readAll().contains(waiting))
                return;
            // Serves as the pause between two looks, 50 ms, and at the same time notices a station
            // that ended early, which would otherwise cost the whole limit.
            if (m_process.waitForFinished(50))
                throw SetupError(QStringLiteral("the station ended before it waited for the conveyor; see %1")
                                     .arg(m_out)
                                     .toStdString());
        }
        throw SetupError(QStringLiteral("the station did not wait for the conveyor within %1 s; see %2")
                             .arg(kStartMs / 1000)
                             .arg(m_out)
                             .toStdString());
    }

    // SIGTERM, as a plant's shutdown sends it; true when it ended normally with status 0.
    bool stop() {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        // A timeout, an end by signal and a non-zero status all give false. After a timeout the
        // process is still there, and the destructor kills it.
        return m_process.waitForFinished(kExitMs) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    // The processor time the station has used so far.
    double cpuSeconds() const { return processCpuSeconds(qint64(m_process.processId())); }
    // What its summary says a box cost the database ("38,9 instruções, …"); empty without one.
    QString databaseWork() const {
        // Read from the output file, and run() asks for it after stop(). The first line that
        // begins with the prefix counts.
        QFile out(m_out);
        if (!out.open(QIODevice::ReadOnly))
            return {};
        const QString prefix = QStringLiteral("Banco de dados, por caixa: ");
        for (const QString& line : QString::fromUtf8(out.readAll()).split(u'\n'))
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        return {};
    }

private:
    QProcess m_process;
    QString m_out;
};

// Processor time (user and system) of the processes named `postgres`: the server's, on this machine.
double serverCpuSeconds() {
    // Goes by the command name alone, so other PostgreSQL clusters on this machine are included,
    // and a server on another machine adds nothing.
    double seconds = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // /proc also holds directories that are no processes, such as /proc/sys; only names that
        // are numbers are followed.
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "postgres")
            seconds += processCpuSeconds(pid);
    }
    return seconds;
}

struct ServerFloors {
    Floor commit, statement;
};

// Through a session on the database, so with the stations' connection settings: BEGIN, one small
// insert into a scratch table of its own, COMMIT; and a statement's round trip, SELECT of one
// constant (a box runs some fifty statements).
ServerFloors serverFloors(const QString& database) {
    // Called before the first station starts, so these times are those of a server without the
    // fleet's load.
    Session session(QStringLiteral("fleet_floor"));
    session.openServer(database, QString::fromLatin1(kFleetUser));
    std::vector<double> statementMs;
    for (int k = 0; k < kFleetWarmUp + kFleetFloorCommits; ++k) {
        const auto t0 = BenchClock::now();
        session.run(QStringLiteral("select 1 n from dual"));
        if (k >= kFleetWarmUp)
            statementMs.push_back(msSince(t0));
    }
    session.executeNative(
        QStringLiteral("CREATE TABLE fleet_floor_commit (id bigint PRIMARY KEY, note text)"));
    std::vector<double> ms;
    // Each round is a transaction of its own, with k as a key that does not repeat: 510 commits,
    // of which the last 500 are timed. The clock starts before the Transaction is built, so
    // opening it counts too.
    for (int k = 0; k < kFleetWarmUp + kFleetFloorCommits; ++k) {
        const auto t0 = BenchClock::now();
        Transaction unit(session);
        session.run(QStringLiteral("insert into fleet_floor_commit (id, note) values (:id, :note)"),
                    {{QStringLiteral("id"), k},
                     {QStringLiteral("note"), QString::fromLatin1(reading(1001, k, 4, 20000))}});
        unit.commit();
        if (k >= kFleetWarmUp)
            ms.push_back(msSince(t0));
    }
    session.executeNative(QStringLiteral("DROP TABLE fleet_floor_commit"));
    return {floorOf(ms), floorOf(statementMs)};
}

// The fresh database: the demo plant, line 1 without error labels and with its labels thrown
// away, the stations' pre-labels, the export lots, and item 10011 closing after `closeAfter` more
// boxes (counted in boxes).
void prepare(Session& session, int stations, int readings, qint64 closeAfter) {
    // One transaction for the whole preparation: the stations find either all of it or nothing.
    Transaction unit(session);
    session.run(QStringLiteral("update velda_pcp.linha_producao set imprime_etiqueta_erro = 0 "
                               "where id_linha_producao = 1"));
    session.run(QStringLiteral("update velda_pcp.parametro_balanca set porta_impressora_1 = '/dev/null'"));
    prepareExportLots(session);
    // Item 10011 goes to the same export destination, so that two products draw on the day's lot
    // numbers; its pieces are held to raw material of its own.
    session.run(QStringLiteral("update velda_pcp.item_tabela_pcp set id_ordem_venda = 501, "
                               "fator_rastreabilidade_desossa = 1 where id_item_tabela_pcp = :item"),
                {{QStringLiteral("item"), kClosingItem}});
    session.run(QStringLiteral("insert into velda_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, "
                               "id_linha_producao, codigo_empresa) values (2, 1001, 4, 1)"));
    // 1e9 of weight and as many pieces are far more than the readings can use up, so raw material
    // does not stop the item before its quantity does.
    session.run(
        QStringLiteral("insert into velda_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, "
                       "id_linha_producao, sequencial_produto, peso, quantidade) "
                       "values (2, 2, 4, 101, 1e9, 1000000000)"));
    // The quantity to produce counts boxes that are already there, so they are added: with 3 boxes
    // present and closeAfter 100, the item closes at 103.
    const qint64 boxed = number(
        session, QStringLiteral("select count(*) from velda_pcp.lote_entrada where id_item_tabela_pcp = %1")
                     .arg(kClosingItem));
    session.run(QStringLiteral("update velda_pcp.item_tabela_pcp set tipo_unidade_medida = 'U', "
                               "quantidade_produzir = :q where id_item_tabela_pcp = :item"),
                {{QStringLiteral("q"), boxed + closeAfter}, {QStringLiteral("item"), kClosingItem}});
    // sysdate - 1 / 24 is one hour ago, as Oracle date arithmetic counts in days.
    const QString insert = QStringLiteral(
        "insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, codigo_empresa, id_linha_producao, "
        "sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) "
        "values (:id, 1, 1, :produto, :tabela, :item, 'N', sysdate - 1 / 24, 'BENCH')");
    QSet<qint64> made;
    // The shared pre-labels turn up in every station's plan; `made` lets only the first one
    // through, since a second insert would repeat the id.
    for (int s = 0; s < stations; ++s)
        for (const Planned& p : planOf(s, readings)) {
            if (made.contains(p.preLabel))
                continue;
            made.insert(p.preLabel);
            // Product, table and item have to agree with the code planOf puts in the message: 1001
            // goes with 101, 1001 and 10011, and 1002 with 102, 1002 and 10021.
            session.run(insert, {{QStringLiteral("id"), p.preLabel},
                                 {QStringLiteral("produto"), p.closingItem ? 101 : 102},
                                 {QStringLiteral("tabela"), p.closingItem ? 1001 : 1002},
                                 {QStringLiteral("item"), p.closingItem ? 10011 : 10021}});
        }
    unit.commit();
}

// One line of the final report. A check that did not hold is marked there and turns the exit
// status to 1.
struct Check {
    QString what;
    QString found;
    bool held = false;
};

// What the stations left on the database.
std::vector<Check> checkRecords(Session& session, qint64 sharedPreLabels) {
    std::vector<Check> checks;
    const auto add = [&](const QString& what, qint64 found, bool held) {
        checks.push_back({what, QString::number(found), held});
    };
    // Counts numbers, not boxes: three boxes with the same number make 1. It looks at the whole
    // table, so boxes from before the run are covered as well.
    const qint64 twiceNumbered = number(
        session, QStringLiteral("select count(*) from (select numero_caixa from velda_pcp.lote_entrada "
                                "group by numero_caixa having count(*) > 1) d"));
    add(QStringLiteral("box numbers on more than one box"), twiceNumbered, twiceNumbered == 0);
    // Two stations that read the same pre-label at once would show up here if both boxed it. Rows
    // without a box are left out.
    const qint64 twiceBoxed =
        number(session, QStringLiteral(
                            "select count(*) from (select id_pre_etiqueta from velda_pcp.producao_automatica "
                            "where id_lote_entrada is not null group by id_pre_etiqueta "
                            "having count(*) > 1) d"));
    add(QStringLiteral("pre-labels boxed more than once"), twiceBoxed, twiceBoxed == 0);
    // Completes the check before it: together they say that each shared pre-label was boxed once,
    // neither lost between the stations nor doubled. The lower bound selects them because the
    // stations' own numbers lie below it.
    const qint64 sharedBoxed = number(
        session, QStringLiteral("select count(distinct id_pre_etiqueta) from velda_pcp.producao_automatica "
                                "where id_lote_entrada is not null and id_pre_etiqueta >= %1")
                     .arg(kSharedPreLabel));
    add(QStringLiteral("pre-labels read at every station, boxed (of %1)").arg(sharedPreLabels), sharedBoxed,
        sharedBoxed == sharedPreLabels);

    const ResultSet item = session.run(
        QStringLiteral(
            "select i.quantidade_produzir, i.situacao, (select count(*) from velda_pcp.lote_entrada b "
            "where b.id_item_tabela_pcp = i.id_item_tabela_pcp) caixas "
            "from velda_pcp.item_tabela_pcp i where i.id_item_tabela_pcp = %1")
            .arg(kClosingItem));
    // value(0) gives an empty value when the row is missing, so an item that is not found reads as
    // not closed and fails the check.
    const qint64 quantity = item.rows.value(0).value(0).toLongLong();
    const bool closed = item.rows.value(0).value(1).toString() == u"C";
    const qint64 boxes = item.rows.value(0).value(2).toLongLong();
    // Strict on both sides: one box too many fails, and so does an item still open at its
    // quantity.
    checks.push_back({QStringLiteral("item %1: boxes for a quantity of %2 boxes, then closed")
                          .arg(kClosingItem)
                          .arg(quantity),
                      QStringLiteral("%1%2").arg(boxes).arg(closed ? QStringLiteral(", closed")
                                                                   : QStringLiteral(", open")),
                      boxes == quantity && closed});

    // Ends inside a where clause so that the queries below can append "and ..." to it. The weight
    // query also relies on the alias l.
    const QString lots = QStringLiteral("velda_pcp.lote_separacao l where l.data_lote is not null");
    const qint64 lotCount = number(session, QStringLiteral("select count(*) from %1").arg(lots));
    const qint64 lotProducts =
        number(session, QStringLiteral("select count(distinct sequencial_produto) from %1").arg(lots));
    // The highest number of open lots for any product and day; nvl turns "no open lot" into 0.
    // Asking for exactly two products with lots keeps the check from holding merely because no
    // lots were made.
    const qint64 openAtOnce = number(
        session, QStringLiteral("select nvl(max(n), 0) from (select count(*) n from %1 and situacao = 'A' "
                                "group by sequencial_produto, data_lote) d")
                     .arg(lots));
    add(QStringLiteral("open lots of one product on one day (%1 lots of %2 products in all)")
            .arg(lotCount)
            .arg(lotProducts),
        openAtOnce, openAtOnce <= 1 && lotProducts == 2);
    const qint64 sequenceTwice =
        number(session, QStringLiteral("select count(*) from (select data_lote, sequencia_lote from %1 "
                                       "group by data_lote, sequencia_lote having count(*) > 1) d")
                            .arg(lots));
    add(QStringLiteral("lot sequences of a day given twice"), sequenceTwice, sequenceTwice == 0);
    // A lot without boxes is expected to weigh 0, hence the nvl. The tolerance, half a unit of the
    // third decimal, absorbs rounding in the sums.
    const qint64 wrongWeight = number(
        session,
        QStringLiteral("select count(*) from %1 and abs(peso_produzido - nvl((select sum(p.peso_liquido) "
                       "from velda_pcp.pre_etiqueta p where p.id_lote_separacao = "
                       "l.id_lote_separacao), 0)) > 0.0005")
            .arg(lots));
    add(QStringLiteral("lots whose weight is not the sum of their boxes"), wrongWeight, wrongWeight == 0);
    return checks;
}

} // namespace

StationFleet::StationFleet(Options options) : m_options(std::move(options)) {}

int StationFleet::run() {
    const Options& o = m_options;
    if (!o.server.startsWith(QStringLiteral("postgresql://")) &&
        !o.server.startsWith(QStringLiteral("postgres://"))) {
        std::fprintf(stderr,
                     "name the server as postgresql://user@host:port/database (--server or "
                     "STATION_POSTGRES; scripts/pg_cluster.sh start FOLDER starts a throwaway one)\n");
        return 2;
    }
    // The process id keeps two benches on one server apart. A database left by an earlier run with
    // the same id is dropped first.
    const QString name = QStringLiteral("bench_fleet_%1").arg(QCoreApplication::applicationPid());
    const QString database = withDatabase(o.server, name);
    // Connects to the database named in the options, because PostgreSQL cannot drop the database a
    // session is connected to. Each call opens a session and closes it again on return.
    const auto onMaintenance = [&](const QString& sql) {
        Session maintenance(QStringLiteral("fleet_maintenance"));
        maintenance.openServer(o.server, QString::fromLatin1(kFleetUser));
        maintenance.executeNative(sql);
    };

    // Rounds down, as planOf does: of 25 readings, 9 and 19 are shared, which makes 2.
    const int sharedPreLabels = o.readings / kSharedEvery;
    qint64 closingReadings = 0;
    for (const Planned& p : planOf(0, o.readings))
        closingReadings += p.closingItem;
    // Half of what the stations will send for the item, so it closes in the middle of the run and
    // later readings meet a closed item. With 4 stations and 100 readings: 50 x 4 / 2 = 100 boxes.
    // Counting one plan is enough, since which readings are for the item depends on k alone.
    const qint64 closeAfter = closingReadings * o.stations / 2;

    std::vector<ConveyorRun> runs(size_t(o.stations));
    ServerFloors server;
    Floor roundTrip;
    std::vector<Check> checks;
    std::vector<bool> exitedWell;
    double serverCpu = 0, stationCpu = 0; // processor seconds over the readings
    std::vector<QString> databaseWork;    // each station's summary of its database work
    QString serverVersion;
    const auto start = BenchClock::now();
    try {
        std::fprintf(stderr, "creating %s\n", qPrintable(database));
        onMaintenance(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        // template0 is PostgreSQL's pristine template, so local additions to template1 do not get
        // into the bench.
        onMaintenance(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(name));
        {
            Session setup(QStringLiteral("fleet_setup"));
            setup.openServer(database, QString::fromLatin1(kFleetUser));
            // orafce brings Oracle's dual, nvl and the like, so it comes before the first query
            // that uses them, which is the next one.
            setup.executeNative(QStringLiteral("CREATE EXTENSION orafce"));
            serverVersion = setup.run(QStringLiteral("select current_setting('server_version') from dual"))
                                .rows.value(0)
                                .value(0)
                                .toString();
        }
        // The station program builds its own schema and demo plant, so the bench keeps no copy of
        // them. waitForFinished also gives false when the program could not be started.
        QProcess init;
        init.start(o.stationProgram,
                   {QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), database,
                    QStringLiteral("--demo"), QStringLiteral("--user"), QString::fromLatin1(kFleetUser)});
        if (!init.waitForFinished(120000) || init.exitStatus() != QProcess::NormalExit ||
            init.exitCode() != 0)
            throw SetupError(QStringLiteral("station db init failed: %1")
                                 .arg(QString::fromUtf8(init.readAllStandardError()).trimmed())
                                 .toStdString());
        Session session(QStringLiteral("fleet"));
        session.openServer(database, QString::fromLatin1(kFleetUser));
        prepare(session, o.stations, o.readings, closeAfter);

        std::fprintf(stderr, "timing the commit and statement floors on the server\n");
        server = serverFloors(database);
        std::fprintf(stderr, "timing the round-trip floor on 127.0.0.1\n");
        roundTrip = roundTripFloor(reading(1001, kOwnPreLabel, 4, 20000), acceptedAnswer(), kFleetWarmUp);

        // Each station reads the line's port when its cycle starts: the next one gets another.
        std::vector<std::unique_ptr<StationProcess>> stations;
        for (int s = 0; s < o.stations; ++s) {
            runs[size_t(s)].port = freePort();
            runs[size_t(s)].plan = planOf(s, o.readings);
            session.run(QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = :p "
                                       "where id_linha_producao = 1"),
                        {{QStringLiteral("p"), runs[size_t(s)].port}});
            std::fprintf(stderr, "starting station %d on port %d\n", s + 1, runs[size_t(s)].port);
            stations.push_back(std::make_unique<StationProcess>(
                o.stationProgram, database,
                QDir(o.folder).filePath(QStringLiteral("station_%1").arg(s + 1))));
            stations.back()->waitUntilWaiting();
        }

        std::fprintf(stderr, "%d stations, %d readings each\n", o.stations, o.readings);
        const QList<QByteArray> answers = knownAnswers();
        std::promise<void> go;
        const std::shared_future<void> started = go.get_future().share();
        std::vector<std::thread> conveyors;
        // Each thread holds a reference into `runs`, which must therefore not grow from here on,
        // and its own copy of the future.
        for (ConveyorRun& r : runs)
            conveyors.emplace_back([&r, &answers, started] { feed(r, answers, started); });
        // Sampled before `go` is set, so the stations' start-up stays out of the processor times.
        const double serverCpuBefore = serverCpuSeconds();
        std::vector<double> stationCpuBefore;
        for (auto& station : stations)
            stationCpuBefore.push_back(station->cpuSeconds());
        go.set_value();
        for (std::thread& t : conveyors)
            t.join();
        // Taken while the stations are still running: a server process that ends takes its time
        // out of the sum.
        serverCpu = serverCpuSeconds() - serverCpuBefore;
        for (size_t s = 0; s < stations.size(); ++s) {
            // Has to be read before stop(): once the process is gone, its /proc entry is too, and
            // the time would read as 0.
            stationCpu += stations[s]->cpuSeconds() - stationCpuBefore[s];
            exitedWell.push_back(stations[s]->stop());
            databaseWork.push_back(stations[s]->databaseWork());
        }
        stations.clear();
        // The stations have ended by now, so the counts cannot shift between one query and the
        // next.
        checks = checkRecords(session, sharedPreLabels);
    } catch (const DatabaseError& e) {
        // These returns come before the drop below, so after an exception the database stays on
        // the server.
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    } catch (const SetupError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAILED: %s\n", e.what());
        return 1;
    }
    // The sessions on the database were closed with the try block, which matters because
    // PostgreSQL refuses to drop a database that is in use. A failed drop is reported but does not
    // change the exit status.
    if (!o.keep) {
        try {
            onMaintenance(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        } catch (const DatabaseError& e) {
            std::fprintf(stderr, "could not drop %s: %s\n", qPrintable(name), qPrintable(e.message()));
        }
    } else {
        std::fprintf(stderr, "database kept: %s\n", qPrintable(database));
    }

    // Failures only clear this flag, so the report is printed to its end whatever went wrong.
    bool ok = true;
    std::printf(
        "\n%d stations on line 1 of one database (PostgreSQL %s), %d readings each, %.0f s in all\n\n",
        o.stations, qPrintable(serverVersion), o.readings, seconds(start));
    std::printf("%-8s %8s %8s %8s %9s %10s %10s\n", "station", "readings", "accepted", "rejected", "boxes/s",
                "median ms", "p99 ms");
    std::printf("%s\n", std::string(67, '-').c_str());
    std::vector<double> all;
    int accepted = 0, rejected = 0;
    auto firstStart = BenchClock::time_point::max();
    auto lastEnd = BenchClock::time_point::min();
    for (size_t s = 0; s < runs.size(); ++s) {
        const ConveyorRun& r = runs[s];
        int rejectedHere = 0;
        for (const auto& [answer, n] : r.rejected)
            rejectedHere += n;
        // Runs from the end of the warm-up, to match the times in r.ms: 190 timed readings in 9.5
        // s are 20.0 per second. Rejected readings count as well. The rate is printed as 0.0 when
        // the span is not positive.
        const double measured = std::chrono::duration<double>(r.end - r.measureStart).count();
        std::printf("%-8zu %8zu %8d %8d %9.1f %10.2f %10.2f\n", s + 1, r.plan.size(), r.accepted,
                    rejectedHere, measured > 0 ? double(r.ms.size()) / measured : 0.0, percentile(r.ms, 0.5),
                    percentile(r.ms, 0.99));
        // The times are pooled, so the last line gives the median and p99 of all readings rather
        // than a mean of the stations' figures.
        all.insert(all.end(), r.ms.begin(), r.ms.end());
        accepted += r.accepted;
        rejected += rejectedHere;
        firstStart = std::min(firstStart, r.measureStart);
        lastEnd = std::max(lastEnd, r.end);
        if (!r.failure.isEmpty()) {
            std::printf("  station %zu: %s\n", s + 1, qPrintable(r.failure));
            ok = false;
        }
        if (s < exitedWell.size() && !exitedWell[s]) {
            std::printf("  station %zu did not end normally with status 0 after SIGTERM\n", s + 1);
            ok = false;
        }
    }
    const double wall = std::chrono::duration<double>(lastEnd - firstStart).count();
    std::printf("%-8s %8d %8d %8d %9.1f %10.2f %10.2f\n", "all", o.stations * o.readings, accepted, rejected,
                wall > 0 ? double(all.size()) / wall : 0.0, percentile(all, 0.5), percentile(all, 0.99));
    std::map<QByteArray, int> byAnswer;
    for (const ConveyorRun& r : runs)
        for (const auto& [answer, n] : r.rejected)
            byAnswer[answer] += n;
    for (const auto& [answer, n] : byAnswer) {
        // The other rejections are expected here, from shared pre-labels and the closed item; only
        // this one means a box failed.
        const bool failed = answer == rejectedAnswer(ErrorCode::ERROR_9999);
        std::printf("  %d x %s%s\n", n, qPrintable(QString::fromLatin1(answer)),
                    failed ? "   <-- WRONG" : "");
        ok = ok && !failed;
    }

    std::printf("\nFloors measured in this run:\n");
    const Floor& commit = server.commit;
    std::printf("  durable commit on the server: BEGIN, one insert into a scratch table, COMMIT, %d times: "
                "median %.3f ms, p99 %.3f ms\n",
                commit.count, commit.medianMs, commit.p99Ms);
    std::printf("  a statement on the server: SELECT of a constant, %d times: median %.3f ms, p99 %.3f ms\n",
                server.statement.count, server.statement.medianMs, server.statement.p99Ms);
    std::printf(
        "  round trip on 127.0.0.1: a reading answered at once, %d times: median %.3f ms, p99 %.3f ms\n",
        roundTrip.count, roundTrip.medianMs, roundTrip.p99Ms);
    // The least a box can cost is one durable commit and one round trip. With medians of 2.0 ms
    // and 0.1 ms, a box of 30 ms prints as 14.3 x. The p99 is set against the sum of the two p99
    // values.
    const double floorSum = commit.medianMs + roundTrip.medianMs;
    if (floorSum > 0)
        std::printf("  per box: median %.1f x (commit + round trip), p99 %.1f x\n",
                    percentile(all, 0.5) / floorSum,
                    percentile(all, 0.99) / (commit.p99Ms + roundTrip.p99Ms));

    // Warm-up readings are included, since the processor times also run from the first reading: 12
    // s over 4 x 200 readings are 15 ms each.
    const double boxes = double(o.stations) * o.readings;
    std::printf(
        "\nProcessor time per reading: stations %.2f ms, server %.2f ms (all processes named postgres)\n",
        stationCpu / boxes * 1000.0, serverCpu / boxes * 1000.0);
    std::printf("What each station says a reading cost its database (start-up included):\n");
    for (size_t s = 0; s < databaseWork.size(); ++s)
        std::printf("  station %zu: %s\n", s + 1,
                    databaseWork[s].isEmpty() ? "(no summary)" : qPrintable(databaseWork[s]));

    std::printf("\nWhat the stations left on the database:\n");
    for (const Check& c : checks) {
        std::printf("  %-70s %s%s\n", qPrintable(c.what), qPrintable(c.found), c.held ? "" : "   <-- WRONG");
        ok = ok && c.held;
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}
