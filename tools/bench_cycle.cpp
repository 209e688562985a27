// Time per box of the whole production cycle, through the Torfresma link, on a small and on a large
// host database, to show whether a box costs the same however many boxes the plant has recorded.
//
//   bench_cycle [--quick] [--lots] [--boxes N] [--seconds S] [--dir FOLDER] [--keep]
//   bench_cycle --day-boxes N [--quick] [--lots] [--dir FOLDER] [--keep]
//
// With --lots the boxes are of the export product 1002 (order 1002, item 10021), whose destination
// groups them into separation lots (a new lot every 300 kg, no samples, so every box is accepted)
// and holds their pieces to the raw material that entered the order: each box then also runs the
// lot step and the traceability balance.
//
// Builds two databases in a temporary folder from the demo plant, with 10 thousand and 1 million
// earlier boxes (--quick: 1 thousand and 100 thousand) spread over the last 60 days (pre-label, box
// record and accepted production record each, plus a rejected reading of every tenth one), and
// fresh pre-labels of line 1 for the boxes it sends. The earlier boxes belong to the items of
// earlier orders, as a plant's history does; the running item 10011 starts without boxes on both
// databases, so its own count grows alike during both runs. On each database it starts the
// station on line 1 as "Iniciar" does, and a conveyor on 127.0.0.1 sends the next box as soon as
// it hears the answer to the one before: 50 boxes of warm-up, then up to N boxes (3000; --quick
// 1000) or S seconds (60; --quick 20). A box's time runs from writing its reading to receiving
// the whole answer, so it holds the cycle's transaction, the answer's hand-over to the main thread
// and the list refresh that the previous box queued there. Every answer must be "200: Transação
// OK", and each box must add one box record and one production record.
//
// Under the table it prints two floors measured in the same run, so that the times read as ratios
// on any machine, and each size's median and p99 as multiples of their sum (p99 against p99):
//  - a durable commit: BEGIN IMMEDIATE, one small insert into a scratch table of its own (dropped
//    afterwards), COMMIT, 500 times through a session on each database file just before the station
//    runs on it, so with the station's connection settings (WAL, synchronous = FULL);
//  - a round trip: a server on the main thread's event loop answers each reading-sized message with
//    an answer-sized reply as soon as it is whole, and a conveyor on its own thread drives it as the
//    station's one does, 1000 times; once per run, as no database is behind it.
//
// Besides the table, it times every statement the station runs (through SQLite's profile hook on
// the session's connection) and prints the ones whose cost per box differs most between the two
// sizes, with their query plans on the large database.
//
// With --day-boxes it runs instead one long day of N boxes on the smaller database only, with
// "Monitorar" ticked as on a watched line, and prints for each tenth of the day the median time per
// box and the process's resident memory (VmRSS) after it, then the last tenth's median as a multiple
// of the first tenth's and the memory gained from the first tenth to the end: what the station
// keeps per box must leave both flat.
//
// Exit status 1 when an answer or a count is wrong, 2 on a usage or database error.
#include "bench_plant.h"
#include "bench_support.h"
#include "database_error.h"
#include "day_count.h"
#include "error_codes.h"
#include "host_database.h"
#include "label_job.h"
#include "label_printers.h"
#include "query_helpers.h"
#include "reading_thread.h"
#include "session.h"
#include "sqlite_util.h"
#include "station_controller.h"
#include "station_fleet.h"
#include "torfresma_server.h"
#include "torfresma_source.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// --- The generated rows ----------------------------------------------------------------------------
//
// Earlier box i (0 <= i < n): pre-label 2000000000 + i, box record 1000 + i, accepted production
// record; every tenth one was also read a second time and rejected as a box already used. Creation
// times put n/60 boxes on each of the last 60 days, today included (today's spread from midnight
// to the start of the run, so the day's list holds the same share whatever the hour).
// Fresh pre-labels 3000000000 + k are the boxes the conveyor sends.

constexpr qint64 kEarlierPreLabel = 2000000000;
constexpr qint64 kFreshPreLabel = 3000000000;
constexpr qint64 kRecordBase = 1000;
constexpr int kDays = 60;
constexpr int kRejectEvery = 10;
constexpr int kWarmUp = 50;
constexpr int kLine = 1;
// The product, its key, order and item of the boxes sent: 1001 (101, 1001, 10011), or with --lots
// the export product 1002 (102, 1002, 10021).
bool g_lots = false;
int freshProduct() {
    return g_lots ? 1002 : 1001;
}
int freshItem() {
    return g_lots ? 10021 : 10011;
}
constexpr int kProduct = 1001; // product code of the earlier boxes; sequencial_produto 101
constexpr int kItem = 10011;
// Items of earlier, finished orders that hold the earlier boxes.
constexpr qint64 kEarlierItemBase = 800000;
constexpr qint64 kEarlierItems = 2000;
constexpr int kOrder = 1001;

const char* const kUser = "BENCH";

// Box k of the run: 19.000 to 22.990 kg read, 18.2 to 22.19 kg net (limits 14.56 to 35.36; the
// export item's limits are 10 to 25).
QByteArray freshReading(qint64 k) {
    return reading(freshProduct(), kFreshPreLabel + k, 4, 19000 + int(k % 400) * 10);
}

struct Built {
    QString path;
    qint64 size = 0;
    int fresh = 0; // fresh pre-labels
};

void fill(Session& session, qint64 n, int fresh) {
    const double now = daycount::fromDateTime(QDateTime::currentDateTime());
    const double today = std::floor(now);
    // clang-format off
    const QString insertPreLabel = QStringLiteral(
        "insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, codigo_empresa, id_linha_producao, "
        "sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, peso_liquido, tara, pecas, amostra, "
        "data_criacao, usuario_criacao) "
        "values (:id, 1, 1, 101, 1001, 10011, :peso, 0.8, 4, 'N', :criacao, 'BENCH')");
    const QString insertBox = QStringLiteral(
        "insert into velda_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, "
        "sequencial_produto, peso, tipo_movimento, especie_movimento, quantidade, tipo_embalagem, "
        "tara_total, estorno, producao, liberado, codigo_almoxarifado, data_etiqueta, usuario_criacao, "
        "origem, nome_terminal, id_tabela_pcp, id_item_tabela_pcp, id_linha_producao) "
        "values (:id, :numero, :producao, 101, :peso, 11, 'PRD', 4, '1', 0.8, 0, 1, 0, 10, :criacao, "
        "'BENCH', 'P', 'BENCH', 1001, :item, 1)");
    const QString insertRecord = QStringLiteral(
        "insert into velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
        "id_lote_entrada, id_linha_producao, id_tabela_pcp, data_producao, string_plc, mensagem_erro, "
        "data_criacao, usuario_criacao) "
        "values (:id, :pre, :lote, 1, :tabela, :producao, :plc, :mensagem, :criacao, 'BENCH')");
    // clang-format on
    const QString accepted = QStringLiteral("Gerado Lote Entrada");
    const QString used = errorText(ErrorCode::ERROR_0005);

    const auto start = Clock::now();
    qint64 nextReport = n / 10;
    qint64 record = kRecordBase;
    Transaction unit(session);
    QVector<Bind> pre(3), box(6), rec(8);
    for (qint64 i = 0; i < n; ++i) {
        const double t = (double(i) + 0.5) / double(n) * kDays; // 0 .. 60
        const double day = std::floor(t);
        const double dayStart = today - (kDays - 1) + day;
        const double created = dayStart + (t - day) * (dayStart == today ? now - today : 1.0);
        const double read = 19.0 + double(i % 400) / 100.0;
        const qint64 preLabel = kEarlierPreLabel + i;
        const qint64 boxId = kRecordBase + i;
        const QString plc =
            QString::fromLatin1(reading(kProduct, preLabel, 4, int(std::lround(read * 1000))));

        pre[0] = {QStringLiteral("id"), preLabel};
        pre[1] = {QStringLiteral("peso"), read - 0.8};
        pre[2] = {QStringLiteral("criacao"), created - 0.01};
        session.run(insertPreLabel, pre);

        box[0] = {QStringLiteral("id"), boxId};
        box[1] = {QStringLiteral("numero"),
                  QStringLiteral("%1").arg(boxId % 1000000, 6, 10, QLatin1Char('0')) + QStringLiteral("001")};
        box[2] = {QStringLiteral("producao"), std::floor(created)};
        box[3] = {QStringLiteral("peso"), read - 0.8};
        box[4] = {QStringLiteral("criacao"), created};
        box[5] = {QStringLiteral("item"), kEarlierItemBase + i % kEarlierItems};
        session.run(insertBox, box);

        rec[0] = {QStringLiteral("id"), record++};
        rec[1] = {QStringLiteral("pre"), preLabel};
        rec[2] = {QStringLiteral("lote"), boxId};
        rec[3] = {QStringLiteral("tabela"), kOrder};
        rec[4] = {QStringLiteral("producao"), std::floor(created)};
        rec[5] = {QStringLiteral("plc"), plc};
        rec[6] = {QStringLiteral("mensagem"), accepted};
        rec[7] = {QStringLiteral("criacao"), created};
        session.run(insertRecord, rec);
        if (i % kRejectEvery == 0) {
            rec[0] = {QStringLiteral("id"), record++};
            rec[2] = {QStringLiteral("lote"), QVariant()};
            rec[3] = {QStringLiteral("tabela"), QVariant()};
            rec[4] = {QStringLiteral("producao"), QVariant()};
            rec[6] = {QStringLiteral("mensagem"), used};
            rec[7] = {QStringLiteral("criacao"), created + 1.0 / 86400};
            session.run(insertRecord, rec);
        }
        if (i + 1 >= nextReport && nextReport > 0) {
            std::fprintf(stderr, "  filling %s: %3d%% (%lld boxes, %.1f s)\n", qPrintable(sizeName(n)),
                         int((i + 1) * 100 / n), (long long)(i + 1), seconds(start));
            nextReport += n / 10;
        }
    }
    const QString insertFresh = QStringLiteral(
        "insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, codigo_empresa, id_linha_producao, "
        "sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao, usuario_criacao) "
        "values (:id, 1, 1, :produto, :tabela, :item, 'N', :criacao, 'BENCH')");
    for (int k = 0; k < fresh; ++k)
        session.run(insertFresh, {{QStringLiteral("id"), kFreshPreLabel + k},
                                  {QStringLiteral("produto"), g_lots ? 102 : 101},
                                  {QStringLiteral("tabela"), g_lots ? 1002 : 1001},
                                  {QStringLiteral("item"), freshItem()},
                                  {QStringLiteral("criacao"), now - 1}});
    if (g_lots) {
        prepareExportLots(session);
    }
    // The item never closes, the line's server takes a port chosen by the system, and the
    // sequences continue after the generated ids.
    session.run(QStringLiteral("update velda_pcp.item_tabela_pcp set quantidade_produzir = 1e12 "
                               "where id_item_tabela_pcp = :item"),
                {{QStringLiteral("item"), kItem}});
    session.run(QStringLiteral("update velda_pcp.linha_producao set port_automatizacao = 0 "
                               "where id_linha_producao = :linha"),
                {{QStringLiteral("linha"), kLine}});
    const QString bump = QStringLiteral("update ora_sequences set last_value = :v where name = :name");
    session.run(bump, {{QStringLiteral("v"), kRecordBase + n},
                       {QStringLiteral("name"), QStringLiteral("velda_pcp__sq_lote_entrada")}});
    session.run(bump, {{QStringLiteral("v"), kRecordBase + n},
                       {QStringLiteral("name"), QStringLiteral("velda_pcp__sq_numero_caixa")}});
    session.run(bump, {{QStringLiteral("v"), record},
                       {QStringLiteral("name"), QStringLiteral("velda_pcp__sq_producao_automatica")}});
    unit.commit();
    std::fprintf(stderr, "  filled %s in %.1f s\n", qPrintable(sizeName(n)), seconds(start));
}

Built build(const QString& folder, qint64 n, int fresh) {
    Built built;
    built.size = n;
    built.fresh = fresh;
    built.path = QDir(folder).filePath(QStringLiteral("cycle_%1.db").arg(sizeName(n)));
    std::fprintf(stderr, "building %s (%lld earlier boxes, %d fresh pre-labels)\n", qPrintable(built.path),
                 (long long)n, fresh);
    hostdb::createDatabaseFile(built.path, QString::fromLatin1(kUser), true, GetStationName());
    Session session(QStringLiteral("bench_fill"));
    session.open(built.path, QString::fromLatin1(kUser));
    fill(session, n, fresh);
    session.close(); // the last connection checkpoints the log into the file
    std::fprintf(stderr, "  %s: %.1f MB\n", qPrintable(sizeName(n)),
                 double(QFileInfo(built.path).size()) / 1e6);
    return built;
}

// --- Per-statement time ----------------------------------------------------------------------------

// Every statement that finishes on the session's connection, by its (translated) text and by the
// thread that ran it: the reading thread's cycle, or the main thread (the list refresh, socket
// events).
class Profiler {
public:
    struct Stat {
        qint64 calls = 0;
        double ns = 0;
    };
    struct Key {
        std::string sql;
        bool mainThread = false;
        bool operator<(const Key& o) const {
            return std::tie(sql, mainThread) < std::tie(o.sql, o.mainThread);
        }
    };

    void attach(sqlite3* db) {
        m_main = std::this_thread::get_id();
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &Profiler::onProfile, this);
    }
    static void detach(sqlite3* db) { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    void setOn(bool on) { m_on = on; }
    void reset() {
        std::lock_guard lock(m_mutex);
        m_stats.clear();
    }
    std::map<Key, Stat> take() {
        std::lock_guard lock(m_mutex);
        return m_stats;
    }

private:
    static int onProfile(unsigned type, void* self, void* stmt, void* elapsed) {
        auto* p = static_cast<Profiler*>(self);
        if (type != SQLITE_TRACE_PROFILE || !p->m_on)
            return 0;
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        Key key{sql ? sql : "", std::this_thread::get_id() == p->m_main};
        std::lock_guard lock(p->m_mutex);
        Stat& s = p->m_stats[key];
        ++s.calls;
        s.ns += double(*static_cast<sqlite3_int64*>(elapsed));
        return 0;
    }

    std::thread::id m_main;
    std::atomic<bool> m_on{false};
    std::mutex m_mutex;
    std::map<Key, Stat> m_stats;
};

QString oneLine(const std::string& sql, int width) {
    QString s = QString::fromStdString(sql).simplified();
    if (s.size() > width)
        s = s.left(width - 3) + QStringLiteral("...");
    return s;
}

QStringList planOf(sqlite3* db, const std::string& sql) {
    QStringList lines;
    if (sql.rfind("UPDATE ora_sequences", 0) == 0 || sql == "COMMIT" || sql.rfind("BEGIN", 0) == 0)
        return lines;
    sqlite3_stmt* stmt = nullptr;
    const std::string explain = "EXPLAIN QUERY PLAN " + sql;
    if (sqlite3_prepare_v2(db, explain.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        lines << QStringLiteral("(no plan: %1)").arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return lines;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    sqlite3_finalize(stmt);
    return lines;
}

// --- The conveyor ----------------------------------------------------------------------------------

struct PeerRun {
    std::vector<double> ms;   // measured boxes, in order
    std::atomic<int> sent{0}; // every box, warm-up included (the main thread reads it too)
    double measuredSeconds = 0;
    QString failure;
    int rssEvery = 0;          // > 0: the resident memory after every that many measured boxes
    std::vector<double> rssMb; // ... in MB
    std::vector<std::map<Profiler::Key, Profiler::Stat>> statementsAt; // ... and the statements so far
    EngineCounters work; // what the database did over the measured boxes
};

// The process's resident memory (VmRSS), in MB; 0 where /proc/self/status cannot tell.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // Read whole: the file says it is empty, so atEnd() holds from the start.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0; // kB
    }
    return 0;
}

// Runs on its own thread, with blocking calls on a socket of its own: the station's server and the
// cycle's hand-overs live on the main thread, whose event loop must keep running meanwhile.
void conveyor(quint16 port, int target, double budget, Session& session, Profiler& profiler, PeerRun& out) {
    QTcpSocket socket;
    if (const QString why = connectConveyor(socket, port); !why.isEmpty()) {
        out.failure = QStringLiteral("cannot connect to the station: %1").arg(why);
        return;
    }
    const QByteArray& ok = acceptedAnswer();
    Clock::time_point measureStart;
    EngineCounters workBefore;
    for (int k = 0; k < kWarmUp + target; ++k) {
        if (k == kWarmUp) {
            profiler.reset();
            profiler.setOn(true);
            workBefore = session.counters();
            measureStart = Clock::now();
        }
        const QByteArray message = freshReading(k);
        QByteArray got;
        const auto t0 = Clock::now();
        socket.write(message);
        socket.flush();
        if (!readAtLeast(socket, got, ok.size())) {
            out.failure =
                QStringLiteral("box %1 (%2): no complete answer within 10 s (got \"%3\": %4)")
                    .arg(k)
                    .arg(QString::fromLatin1(message), QString::fromLatin1(got), socket.errorString());
            return;
        }
        const auto t1 = Clock::now();
        ++out.sent;
        if (got != ok) {
            // An error answer is longer: take what follows before reporting it.
            while (socket.waitForReadyRead(300))
                got += socket.readAll();
            out.failure = QStringLiteral("box %1 (%2) answered \"%3\"")
                              .arg(k)
                              .arg(QString::fromLatin1(message), QString::fromLatin1(got));
            return;
        }
        if (k >= kWarmUp) {
            out.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (out.rssEvery > 0 && out.ms.size() % size_t(out.rssEvery) == 0) {
                out.rssMb.push_back(residentMb());
                out.statementsAt.push_back(profiler.take());
            }
            if (seconds(measureStart) > budget && out.ms.size() >= 100)
                break;
        }
    }
    out.measuredSeconds = seconds(measureStart);
    out.work = session.counters() - workBefore;
    profiler.setOn(false);
    // Nothing may follow the last answer.
    if (socket.waitForReadyRead(100))
        out.failure = QStringLiteral("unexpected bytes after the last answer: \"%1\"")
                          .arg(QString::fromLatin1(socket.readAll()));
}

// --- One database ----------------------------------------------------------------------------------

struct Result {
    qint64 size = 0;
    int boxes = 0;
    double perSecond = 0;
    double medianMs = 0, p99Ms = 0;
    double firstTenthMedianMs = 0, lastTenthMedianMs = 0; // drift within the run
    int refreshes = 0;
    double refreshMedianMs = 0, refreshP99Ms = 0;
    int listRowsFirst = 0, listRowsLast = 0; // rows of the day's list
    std::map<Profiler::Key, Profiler::Stat> statements;
    std::vector<double> ms;                                            // every measured box, in order
    std::vector<double> rssMb;                                         // PeerRun::rssMb
    std::vector<std::map<Profiler::Key, Profiler::Stat>> statementsAt; // PeerRun::statementsAt
    EngineCounters work;                                               // PeerRun::work
};

qint64 countOf(Session& session, const QString& sql, const QVector<Bind>& binds = {}) {
    const ResultSet r = session.run(sql, binds);
    return r.rows.isEmpty() ? -1 : r.rows[0].value(0).toLongLong();
}

// Runs the station on `built` and returns what was measured; throws on a wrong answer or count.
// `rssEvery` > 0 samples the resident memory after every that many measured boxes; `monitoring`
// ticks "Monitorar", so that the monitoring log gets every line the cycle says.
Result runStation(const Built& built, int target, double budget, int rssEvery = 0, bool monitoring = false) {
    Result result;
    result.size = built.size;
    // Every accepted box prints its label, without the pause a real printer needs after each one,
    // to a printer device that takes it at once (a file rewritten for every label would measure
    // the file system's flush on close instead).
    TGeraEtiquetaTesteira::setPauseAfterPrintMs(0);
    Session session(QStringLiteral("Data_Base"));
    session.open(built.path, QString::fromLatin1(kUser));
    session.run(QStringLiteral("update velda_pcp.parametro_balanca set porta_impressora_1 = '/dev/null'"));
    const QString boxesSql = QStringLiteral("select count(*) from velda_pcp.lote_entrada");
    const QString recordsSql = QStringLiteral("select count(*) from velda_pcp.producao_automatica");
    const qint64 boxesBefore = countOf(session, boxesSql);
    const qint64 recordsBefore = countOf(session, recordsSql);

    Profiler profiler;
    profiler.attach(session.handle());
    PeerRun peer;
    peer.rssEvery = rssEvery;
    std::vector<double> refreshMs;
    std::vector<int> listRows;
    {
        StationController station;
        Clock::time_point refreshStart;
        // A whole read of the list, or the newer records put in front of it.
        const auto refreshBegins = [&] { refreshStart = Clock::now(); };
        const auto refreshEnds = [&] {
            if (peer.sent < kWarmUp)
                return;
            refreshMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - refreshStart).count());
            listRows.push_back(station.MainTable.recordCount());
        };
        QObject::connect(&station, &StationController::listAboutToRefresh, &station, refreshBegins);
        QObject::connect(&station, &StationController::listRefreshed, &station, refreshEnds);
        QObject::connect(&station, &StationController::listRowsAboutToBeAdded, &station, refreshBegins);
        QObject::connect(&station, &StationController::listRowsAdded, &station, refreshEnds);
        station.load();
        if (!station.selectLineById(kLine))
            throw std::runtime_error("line 1 is not among the user's lines");
        station.setMonitoring(monitoring);
        station.toggleCycle();
        TorfresmaServer* server =
            station.currentCycle() ? TorfresmaSource::serverOf(station.currentCycle()->source()) : nullptr;
        if (!station.isRunning() || !server || !server->isListening())
            throw std::runtime_error("the station did not start listening on line 1");

        QEventLoop loop;
        std::thread peerThread([&] {
            conveyor(server->serverPort(), target, budget, session, profiler, peer);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        peerThread.join();
        // The refresh queued by the last box, then the stop.
        QCoreApplication::processEvents();
        station.toggleCycle();
    } // waits for the cycle's thread
    // The last labels, before the session goes.
    LabelPrinters::module().waitIdle(60000);
    LabelPrinters::module().stopAll();
    TGeraEtiquetaTesteira::waitForAll();
    Profiler::detach(session.handle());
    if (!peer.failure.isEmpty())
        throw std::runtime_error(peer.failure.toStdString());

    // One box record and one production record per box, each on its own pre-label.
    const qint64 boxesAdded = countOf(session, boxesSql) - boxesBefore;
    const qint64 recordsAdded = countOf(session, recordsSql) - recordsBefore;
    const qint64 acceptedFresh = countOf(
        session,
        QStringLiteral("select count(distinct pa.id_pre_etiqueta) from velda_pcp.producao_automatica pa "
                       "join velda_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada "
                       "where pa.id_pre_etiqueta >= :first and pa.id_pre_etiqueta < :last "
                       "and pa.mensagem_erro = 'Gerado Lote Entrada' and le.id_item_tabela_pcp = :item"),
        {{QStringLiteral("first"), kFreshPreLabel},
         {QStringLiteral("last"), kFreshPreLabel + peer.sent},
         {QStringLiteral("item"), freshItem()}});
    if (boxesAdded != peer.sent || recordsAdded != peer.sent || acceptedFresh != peer.sent)
        throw std::runtime_error(
            QStringLiteral("%1 boxes sent, but %2 box records, %3 production records and "
                           "%4 accepted pre-labels were added")
                .arg(peer.sent.load())
                .arg(boxesAdded)
                .arg(recordsAdded)
                .arg(acceptedFresh)
                .toStdString());
    session.close();

    result.boxes = int(peer.ms.size());
    result.perSecond = double(result.boxes) / peer.measuredSeconds;
    result.medianMs = percentile(peer.ms, 0.5);
    result.p99Ms = percentile(peer.ms, 0.99);
    const size_t tenth = std::max<size_t>(1, peer.ms.size() / 10);
    result.firstTenthMedianMs = percentile({peer.ms.begin(), peer.ms.begin() + tenth}, 0.5);
    result.lastTenthMedianMs = percentile({peer.ms.end() - tenth, peer.ms.end()}, 0.5);
    result.refreshes = int(refreshMs.size());
    result.refreshMedianMs = percentile(refreshMs, 0.5);
    result.refreshP99Ms = percentile(refreshMs, 0.99);
    result.listRowsFirst = listRows.empty() ? 0 : listRows.front();
    result.listRowsLast = listRows.empty() ? 0 : listRows.back();
    result.statements = profiler.take();
    result.ms = std::move(peer.ms);
    result.rssMb = std::move(peer.rssMb);
    result.statementsAt = std::move(peer.statementsAt);
    result.work = peer.work;
    return result;
}

// --- The floors ------------------------------------------------------------------------------------
//
// What a box cannot cost less than on this machine, measured in the same run so that the box's
// times read as multiples of them anywhere: one durable commit on the database, and one round trip
// of the link with nothing behind it.

constexpr int kFloorCommits = 500;

// BEGIN IMMEDIATE, one small insert, COMMIT, through a session of its own on the database file (so
// with the station's connection settings: WAL, synchronous = FULL). The rows go to a scratch table
// of the tool, dropped afterwards, so that the station's tables hold only what the station wrote.
Floor commitFloor(const QString& path) {
    Session session(QStringLiteral("bench_floor"));
    session.open(path, QString::fromLatin1(kUser));
    sqlite3* db = session.handle();
    sqlite::exec(db, "DROP TABLE IF EXISTS bench_floor_commit"); // left by an interrupted --keep run
    sqlite::exec(db, "CREATE TABLE bench_floor_commit (id INTEGER PRIMARY KEY, note TEXT)");
    const QString insert = QStringLiteral("insert into bench_floor_commit (id, note) values (:id, :note)");
    std::vector<double> ms;
    for (int k = 0; k < kWarmUp + kFloorCommits; ++k) {
        const auto t0 = Clock::now();
        Transaction unit(session);
        session.run(insert, {{QStringLiteral("id"), k},
                             {QStringLiteral("note"), QString::fromLatin1(freshReading(k))}});
        unit.commit();
        if (k >= kWarmUp)
            ms.push_back(msSince(t0));
    }
    sqlite::exec(db, "DROP TABLE bench_floor_commit");
    session.close(); // the station then starts, as without the floor, on a checkpointed file
    return floorOf(ms);
}

// --- A day on one line ------------------------------------------------------------------------------
//
// A station runs all day: whatever it keeps per box (the day's list, the monitoring log) must not
// make the later boxes slower or the process larger. One database, `boxes` boxes with "Monitorar"
// ticked, and per tenth of the day the median time per box and the resident memory after it.
int runDay(const QString& folder, qint64 earlier, int boxes) {
    constexpr int kTenths = 10;
    const int tenth = std::max(1, boxes / kTenths);
    Result day;
    try {
        const Built db = build(folder, earlier, kWarmUp + boxes);
#ifdef Q_OS_UNIX
        ::sync();
#endif
        std::fprintf(stderr, "running the station on %s for a day of %d boxes\n",
                     qPrintable(sizeName(earlier)), boxes);
        day = runStation(db, boxes, 1e12, tenth, true);
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAILED: %s\n", e.what());
        return 1;
    }
    std::printf("\nA day of %d boxes on line 1 (%s database, \"Monitorar\" ticked)\n\n", day.boxes,
                qPrintable(sizeName(earlier)));
    std::printf("%-6s %13s %10s %10s\n", "tenth", "boxes", "median ms", "VmRSS MB");
    std::printf("%s\n", std::string(42, '-').c_str());
    std::vector<double> medians;
    for (int t = 0; t < kTenths && size_t(t + 1) * size_t(tenth) <= day.ms.size(); ++t) {
        const auto from = day.ms.begin() + std::ptrdiff_t(t) * tenth;
        medians.push_back(percentile({from, from + tenth}, 0.5));
        std::printf("%-6d %6d-%-6d %10.2f %10.1f\n", t + 1, t * tenth + 1, (t + 1) * tenth, medians.back(),
                    day.rssMb.size() > size_t(t) ? day.rssMb[size_t(t)] : 0.0);
    }
    if (medians.size() >= 2 && day.rssMb.size() >= 2)
        std::printf("\nlast tenth's median / first tenth's: %.2f; VmRSS at the end - after the first tenth: "
                    "%+.1f MB\n",
                    medians.back() / medians.front(), day.rssMb.back() - day.rssMb.front());
    // The statements whose time per box grew most from the first tenth to the last, if any did.
    if (day.statementsAt.size() >= 2) {
        const auto& first = day.statementsAt.front();
        const auto& end = day.statementsAt.back();
        const auto& beforeLast = day.statementsAt[day.statementsAt.size() - 2];
        struct Growth {
            const Profiler::Key* key;
            double firstUs, lastUs;
        };
        std::vector<Growth> growth;
        for (const auto& [key, s] : end) {
            const auto f = first.find(key);
            const auto b = beforeLast.find(key);
            const double firstUs = f == first.end() ? 0 : f->second.ns / 1000.0 / tenth;
            const double lastUs = (s.ns - (b == beforeLast.end() ? 0 : b->second.ns)) / 1000.0 / tenth;
            growth.push_back({&key, firstUs, lastUs});
        }
        std::sort(growth.begin(), growth.end(), [](const Growth& x, const Growth& y) {
            return x.lastUs - x.firstUs > y.lastUs - y.firstUs;
        });
        std::printf(
            "\nStatement time per box (SQLite's own time, us) that grew most, first tenth -> last:\n");
        for (size_t i = 0; i < std::min<size_t>(5, growth.size()); ++i)
            std::printf("  [%s] %8.1f -> %8.1f  %s\n", growth[i].key->mainThread ? "M" : "C",
                        growth[i].firstUs, growth[i].lastUs, qPrintable(oneLine(growth[i].key->sql, 80)));
    }
    std::printf("\nEvery answer was \"200: Transação OK\"; each box added one box record and one production "
                "record.\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool quick = false;
    bool keep = false;
    int target = -1;
    double budget = -1;
    int dayBoxes = 0;
    QString folder;
    QString engine = QStringLiteral("sqlite");
    StationFleet::Options fleet;
    fleet.stationProgram = QStringLiteral(BENCH_DEFAULT_STATION);
    fleet.server = qEnvironmentVariable("STATION_POSTGRES");
    const QStringList args = app.arguments();
    for (int a = 1; a < args.size(); ++a) {
        if (args[a] == u"--engine" && a + 1 < args.size() &&
            (args[a + 1] == u"sqlite" || args[a + 1] == u"postgres")) {
            engine = args[++a];
        } else if (args[a] == u"--stations" && a + 1 < args.size() && args[a + 1].toInt() >= 1) {
            fleet.stations = args[++a].toInt();
        } else if (args[a] == u"--server" && a + 1 < args.size()) {
            fleet.server = args[++a];
        } else if (args[a] == u"--station" && a + 1 < args.size()) {
            fleet.stationProgram = args[++a];
        } else if (args[a] == u"--lots") {
            g_lots = true;
        } else if (args[a] == u"--quick") {
            quick = true;
        } else if (args[a] == u"--keep") {
            keep = true;
        } else if (args[a] == u"--dir" && a + 1 < args.size()) {
            folder = args[++a];
        } else if (args[a] == u"--boxes" && a + 1 < args.size() && args[a + 1].toInt() >= 20) {
            target = args[++a].toInt();
        } else if (args[a] == u"--seconds" && a + 1 < args.size() && args[a + 1].toDouble() > 0) {
            budget = args[++a].toDouble();
        } else if (args[a] == u"--day-boxes" && a + 1 < args.size() && args[a + 1].toInt() >= 100) {
            dayBoxes = args[++a].toInt();
        } else {
            // --help prints the usage and succeeds; anything else is a usage error.
            const bool help = args[a] == u"--help" || args[a] == u"-h";
            std::fprintf(
                help ? stdout : stderr,
                "usage: bench_cycle [--quick] [--lots] [--boxes N] [--seconds S] [--dir FOLDER] [--keep]\n"
                "       bench_cycle --day-boxes N [--quick] [--lots] [--dir FOLDER] [--keep]\n"
                "       bench_cycle --engine postgres [--stations N] [--boxes N] [--server URI] [--station "
                "PROGRAM] [--dir FOLDER] [--keep]\n"
                "  --engine postgres  N `station run` processes (--stations, default 8) on line 1 of a new "
                "demo database on the server (--server, default STATION_POSTGRES), --boxes readings each "
                "(default 200), then the checks of what they wrote\n"
                "  --lots     boxes of the export product: separation lots and the piece balance too\n"
                "  --quick    1 thousand and 100 thousand earlier boxes instead of 10 thousand and "
                "1 million\n"
                "  --boxes    boxes measured per database, at least 100 (default 3000; --quick 1000)\n"
                "  --seconds  time limit of the measured boxes per database (default 60; --quick 20)\n"
                "  --dir      where the databases are built (default: a new folder under %s)\n"
                "  --keep     leave the databases there when done\n"
                "  --day-boxes  one day of N boxes (at least 100) on the 10 thousand database (--quick: 1 "
                "thousand), \"Monitorar\" ticked: per tenth, the median time per box and the resident "
                "memory\n",
                qPrintable(QDir::tempPath()));
            return help ? 0 : 2;
        }
    }
    if (engine == u"postgres") {
        fleet.readings = target > 0 ? target : 200;
        fleet.keep = keep;
        std::optional<QTemporaryDir> outputFolder;
        fleet.folder = benchmarkFolder(folder, keep, QStringLiteral("bench_fleet"), outputFolder);
        if (fleet.folder.isEmpty())
            return 2;
        return StationFleet(fleet).run();
    }
    if (target < 100) {
        if (target >= 0) {
            std::fprintf(stderr, "--boxes: at least 100 on the embedded database\n");
            return 2;
        }
        target = quick ? 1000 : 3000;
    }
    if (budget < 0)
        budget = quick ? 20 : 60;
    std::optional<QTemporaryDir> temporary;
    folder = benchmarkFolder(folder, keep, QStringLiteral("bench_cycle"), temporary);
    if (folder.isEmpty())
        return 2;
    // The cycle leaves its line log in the temporary folder when it ends: keep it with the databases.
    qputenv("TMPDIR", QFile::encodeName(folder));
    if (dayBoxes > 0) {
        const int status = runDay(folder, quick ? 1000 : 10000, dayBoxes);
        if (keep || !temporary)
            std::fprintf(stderr, "database kept in %s\n", qPrintable(folder));
        return status;
    }

    const qint64 small = quick ? 1000 : 10000;
    const qint64 large = quick ? 100000 : 1000000;
    const int fresh = kWarmUp + target;
    const auto start = Clock::now();
    std::vector<Result> results;
    std::vector<Floor> commitFloors; // one per database, beside results
    Floor roundTrip;
    QString largePath;
    try {
        const Built smallDb = build(folder, small, fresh);
        const Built largeDb = build(folder, large, fresh);
        largePath = largeDb.path;
#ifdef Q_OS_UNIX
        ::sync(); // the filling's writes reach the disk before any commit is timed
#endif
        std::fprintf(stderr, "timing the round-trip floor on 127.0.0.1\n");
        roundTrip = roundTripFloor(freshReading(0), acceptedAnswer(), kWarmUp);
        for (const Built* b : {&smallDb, &largeDb}) {
            std::fprintf(stderr, "timing the commit floor on %s\n", qPrintable(sizeName(b->size)));
            commitFloors.push_back(commitFloor(b->path));
            std::fprintf(stderr, "running the station on %s\n", qPrintable(sizeName(b->size)));
            results.push_back(runStation(*b, target, budget));
        }
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAILED: %s\n", e.what());
        return 1;
    }

    const Result& a = results[0];
    const Result& b = results[1];
    std::printf("\nProduction cycle through the Torfresma link (SQLite %s), %.0f s in all\n\n",
                sqlite3_libversion(), seconds(start));
    std::printf("%-6s %6s %9s %10s %10s %12s %12s\n", "size", "boxes", "boxes/s", "median ms", "p99 ms",
                "1st 10% ms", "last 10% ms");
    std::printf("%s\n", std::string(72, '-').c_str());
    for (const Result* r : {&a, &b})
        std::printf("%-6s %6d %9.1f %10.2f %10.2f %12.2f %12.2f\n", qPrintable(sizeName(r->size)), r->boxes,
                    r->perSecond, r->medianMs, r->p99Ms, r->firstTenthMedianMs, r->lastTenthMedianMs);

    // The floors, and each size's times as multiples of them (p99 against the floors' own p99s).
    std::printf("\nFloors measured in this run:\n");
    std::printf("  durable commit: BEGIN IMMEDIATE, one insert into a scratch table, COMMIT (WAL, "
                "synchronous = FULL), %d on each database\n",
                commitFloors[0].count);
    for (size_t i = 0; i < results.size(); ++i)
        std::printf("    %-6s median %6.3f ms, p99 %6.3f ms\n", qPrintable(sizeName(results[i].size)),
                    commitFloors[i].medianMs, commitFloors[i].p99Ms);
    std::printf("  round trip on 127.0.0.1: a %d-byte message answered at once with %d bytes, %d in all "
                "(once: no database behind it)\n",
                int(freshReading(0).size()), int(acceptedAnswer().size()), roundTrip.count);
    std::printf("    %-6s median %6.3f ms, p99 %6.3f ms\n", "", roundTrip.medianMs, roundTrip.p99Ms);
    std::printf("  floor = commit + round trip:\n");
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        const double floorMedian = commitFloors[i].medianMs + roundTrip.medianMs;
        const double floorP99 = commitFloors[i].p99Ms + roundTrip.p99Ms;
        std::printf("    %-6s median = %5.1f × floor (%.3f ms), p99 = %5.1f × floor (%.3f ms)\n",
                    qPrintable(sizeName(r.size)), r.medianMs / floorMedian, floorMedian, r.p99Ms / floorP99,
                    floorP99);
    }
    std::printf("  p99 against the durable commit's p99 alone:\n");
    for (size_t i = 0; i < results.size(); ++i)
        std::printf("    %-6s %5.1f ×\n", qPrintable(sizeName(results[i].size)),
                    results[i].p99Ms / commitFloors[i].p99Ms);

    // What a box costs the database, its label's journal and sending included.
    std::printf("\nPer box on the station's connection (its label sent included):\n");
    std::printf("%-6s %11s %8s %14s\n", "size", "statements", "commits", "pages written");
    for (const Result* r : {&a, &b}) {
        const double boxes = std::max(1, r->boxes);
        std::printf("%-6s %11.1f %8.2f %14.1f\n", qPrintable(sizeName(r->size)),
                    double(r->work.statements) / boxes, double(r->work.commits) / boxes,
                    double(r->work.pagesWritten) / boxes);
    }
    std::printf("\nratio of medians %s/%s: %.2f\n", qPrintable(sizeName(large)), qPrintable(sizeName(small)),
                b.medianMs / a.medianMs);
    std::printf("\nThe list refresh each box queues onto the main thread (refreshList, the day's list):\n");
    for (const Result* r : {&a, &b})
        std::printf("  %-6s %5d refreshes, median %.2f ms, p99 %.2f ms, rows of the day %d -> %d\n",
                    qPrintable(sizeName(r->size)), r->refreshes, r->refreshMedianMs, r->refreshP99Ms,
                    r->listRowsFirst, r->listRowsLast);

    // Statements by their cost per box on the large database, with the small one beside.
    struct Row {
        Profiler::Key key;
        double smallUs = 0, largeUs = 0, smallCalls = 0, largeCalls = 0;
    };
    std::map<Profiler::Key, Row> rows;
    for (const auto& [key, s] : a.statements) {
        rows[key].key = key;
        rows[key].smallUs = s.ns / 1000.0 / a.boxes;
        rows[key].smallCalls = double(s.calls) / a.boxes;
    }
    for (const auto& [key, s] : b.statements) {
        rows[key].key = key;
        rows[key].largeUs = s.ns / 1000.0 / b.boxes;
        rows[key].largeCalls = double(s.calls) / b.boxes;
    }
    std::vector<Row> sorted;
    for (const auto& [key, row] : rows)
        sorted.push_back(row);
    std::sort(sorted.begin(), sorted.end(), [](const Row& x, const Row& y) { return x.largeUs > y.largeUs; });
    double smallTotal = 0, largeTotal = 0;
    for (const Row& r : sorted) {
        smallTotal += r.smallUs;
        largeTotal += r.largeUs;
    }
    std::printf("\nStatement time per box (SQLite's own time, us), by thread: C = cycle, M = main thread\n");
    std::printf("%-4s %7s %10s %10s %8s  %s\n", "", "calls", qPrintable(sizeName(small)),
                qPrintable(sizeName(large)), "ratio", "statement");
    std::printf("%s\n", std::string(110, '-').c_str());
    const int shown = std::min<int>(int(sorted.size()), 20);
    for (int i = 0; i < shown; ++i) {
        const Row& r = sorted[size_t(i)];
        std::printf("%-4s %7.2f %10.1f %10.1f %8.2f  %s\n", r.key.mainThread ? "M" : "C", r.largeCalls,
                    r.smallUs, r.largeUs, r.smallUs > 0 ? r.largeUs / r.smallUs : 0.0,
                    qPrintable(oneLine(r.key.sql, 64)));
    }
    std::printf("%-4s %7s %10.1f %10.1f %8.2f  (all %zu statements)\n", "", "", smallTotal, largeTotal,
                smallTotal > 0 ? largeTotal / smallTotal : 0.0, sorted.size());

    // The plans of the statements that grew most.
    std::sort(sorted.begin(), sorted.end(),
              [](const Row& x, const Row& y) { return x.largeUs - x.smallUs > y.largeUs - y.smallUs; });
    try {
        // The plans need the session's own connection, with the functions of the dialect.
        Session plans(QStringLiteral("bench_plans"));
        plans.open(largePath, QString::fromLatin1(kUser));
        sqlite3* db = plans.handle();
        std::printf("\nThe statements that grew most, with their plans on the %s database:\n",
                    qPrintable(sizeName(large)));
        for (int i = 0, n = 0; i < int(sorted.size()) && n < 3; ++i) {
            const Row& r = sorted[size_t(i)];
            if (r.largeUs - r.smallUs < 50)
                break;
            ++n;
            std::printf("\n  [%s] +%.0f us per box:\n", r.key.mainThread ? "M" : "C", r.largeUs - r.smallUs);
            for (const QString& line : QString::fromStdString(r.key.sql).split(u'\n'))
                std::printf("      %s\n", qPrintable(line));
            std::printf("    plan:\n");
            for (const QString& line : planOf(db, r.key.sql))
                std::printf("      %s\n", qPrintable(line));
        }
    } catch (const DatabaseError& e) {
        std::printf("\n(no plans: %s)\n", qPrintable(e.message()));
    }
    std::printf("\nEvery answer was \"200: Transação OK\"; each box added one box record and one production "
                "record.\n");
    std::fflush(stdout);
    if (keep || !temporary)
        std::fprintf(stderr, "databases kept in %s\n", qPrintable(folder));
    return 0;
}
