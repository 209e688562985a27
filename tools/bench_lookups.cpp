// Cost of the station's per-box lookups and of a sequence draw, on a small and on a large host
// database, to show whether each one stays flat as the plant's tables grow.
//
//   bench_lookups [--quick] [--dir FOLDER] [--keep]
//
// Builds two databases in a temporary folder (10 thousand and 1 million pre-labels and production
// records; --quick: 1 thousand and 100 thousand) from the demo plant, runs every statement through
// Session::run with a bound value that changes per iteration, checks every result against what
// was written, and prints median and 99th percentile per statement and size. Exit status 1 when a
// result is wrong, 2 on a usage or database error.
#include "bench_support.h"
#include "database_error.h"
#include "day_count.h"
#include "host_database.h"
#include "oracle_dialect.h"
#include "session.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// --- The statements, as the station writes them ---------------------------------------------------

const QString kPreLabelById = QStringLiteral(
    "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, l.codigo_empresa "
    "from velda_pcp.pre_Etiqueta pe join velda_pcp.linha_producao l on l.id_linha_producao = "
    "pe.id_linha_producao "
    "where pe.id_pre_etiqueta = :id_pre_etiqueta");

// The not-null test matters because a production record without a box stores a null
// id_lote_entrada. Such a pre-label must return no row here, just like one with no production
// record at all, and the check of statement 2 counts on both.
const QString kBoxAlreadyUsed =
    QStringLiteral("select id_lote_entrada from velda_pcp.producao_automatica "
                   "where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null");

const QString kPreLabelByAlfa =
    QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao from velda_pcp.pre_etiqueta pe "
                   "where pe.id_alfa = :vIdAlfanumerico");

const QString kLineRow =
    QStringLiteral("select l.* from velda_pcp.linha_producao l "
                   "join velda_fis.empresa e on e.codigo_empresa = l.codigo_empresa "
                   "join velda_pcp.usuario_linha_producao u on u.id_linha_producao = l.id_linha_producao "
                   "where l.codigo_empresa in (select codigo_empresa from velda.empresas_permitidas) "
                   "and l.ativa = 1 and l.utiliza_esteira_automatizada = 1 and u.usuario = trim(user) "
                   "and l.id_linha_producao = :id_linha_producao");

// A line of 0 makes decode return the same nvl expression it is compared with, so every record of
// the day passes. The nvl is needed for that: a null line compared with itself would not be true,
// and records without a line would drop out of the count.
const QString kDayListTrunc = QStringLiteral("select count(*) from velda_pcp.producao_automatica pa "
                                             "where trunc(pa.data_criacao) = :data_criacao "
                                             "and nvl(pa.id_linha_producao,0) = decode(:id_linha_producao, "
                                             "0, nvl(pa.id_linha_producao,0), :id_linha_producao)");

// Counts the same rows as the trunc form as long as the bound value is a midnight. The interval is
// half-open, so a record at 00:00 of the next day belongs to that day and not to both. The column
// stands bare in the comparison, without a function around it.
const QString kDayListRange =
    QStringLiteral("select count(*) from velda_pcp.producao_automatica pa "
                   "where pa.data_criacao >= :data_criacao and pa.data_criacao < :data_criacao + 1 "
                   "and nvl(pa.id_linha_producao,0) = decode(:id_linha_producao, 0, "
                   "nvl(pa.id_linha_producao,0), :id_linha_producao)");

const QString kSequenceDraw =
    QStringLiteral("SELECT VELDA_PCP.SQ_PRODUCAO_AUTOMATICA.NEXTVAL id_producao_automatica FROM DUAL");

// --- The generated rows ----------------------------------------------------------------------------
//
// Row i (0 <= i < n) is one pre-label and one production record. Everything about it is a function
// of i, so a check can tell what a lookup must return without keeping the rows.
//   pre-label id   2000000000 + 2i (10 digits; the odd numbers between them are missing ids)
//   alfa code      "BX" + i in 8 digits ("BY..." codes are missing)
//   line           1 + i mod 4
//   sample         'S' with a collection date on every 50th, else 'N'
//   created        spread over the last 60 days, in the order of i
//   production     record id 1000 + i; about half (by a hash of i) carry a box record
//   box record     id 1000 + i, in velda_pcp.lote_entrada

constexpr qint64 kPreLabelBase = 2000000000;
// Production record i and its box share this offset, so the box check can work out the expected
// id: row 7 must give box 1007.
constexpr qint64 kRecordBase = 1000;
// Used both to spread the creation dates and to choose the days asked for. Changing it moves both
// together, so the questions stay within the generated period.
constexpr int kDays = 60;
// Largest ratio of the large database's median to the small one's that is still reported as flat.
constexpr double kFlatRatio = 3.0;

// Steps by two to leave a gap after each id: row 5 gets 2000000010, and 2000000011 stays free.
qint64 preLabelId(qint64 i) {
    return kPreLabelBase + 2 * i;
}
// The missing ids lie between existing ones, not beyond the end of the range, so a search for one
// has to go as deep into the keys as a search for one that exists.
qint64 missingPreLabelId(qint64 i) {
    return kPreLabelBase + 2 * i + 1;
}
int lineOf(qint64 i) {
    return int(1 + i % 4);
}
// Row 42 becomes BX00000042. The zero padding keeps the codes at one length, and in the same order
// as i.
QString alfaOf(qint64 i) {
    return QStringLiteral("BX%1").arg(i, 8, 10, QLatin1Char('0'));
}
QString missingAlfa(qint64 i) {
    return QStringLiteral("BY%1").arg(i, 8, 10, QLatin1Char('0'));
}
bool isSample(qint64 i) {
    return i % 50 == 0;
}

bool hasBox(qint64 i) {
    quint64 z = quint64(i) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return ((z ^ (z >> 31)) & 1) != 0;
}

// Day counts of the generated data, fixed at the start of the run.
struct Calendar {
    double now = 0;   // day count of the start of the run
    double first = 0; // now - 60 days
    qint64 rows = 0;
    // Takes the middle of slice i out of `rows` equal slices of the period. With 1000 rows over 60
    // days a slice is 0.06 days, so row 0 lies 0.03 days after `first` and row 999 lies 0.03 days
    // before `now`. No row falls on either end. `rows` must be set before the call, as it is the
    // divisor.
    double createdOf(qint64 i) const { return first + (now - first) * (double(i) + 0.5) / double(rows); }
};

// --- Filling ---------------------------------------------------------------------------------------

void fill(const QString& path, const Calendar& cal) {
    // Filling has a session of its own, closed at the end, so the measuring sessions later start
    // on a finished file with nothing cached from the inserts.
    Session session(QStringLiteral("bench_fill"));
    session.open(path, QStringLiteral("BENCH"));
    const QString insertPreLabel = QStringLiteral(
        "insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao, "
        "sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, peso_liquido, tara, pecas, amostra, "
        "data_coleta_amostra, data_criacao, usuario_criacao) values (:id, :alfa, 1, :linha, :produto, "
        ":tabela, "
        ":item, :peso, 0.8, 4, :amostra, :coleta, :criacao, 'BENCH')");
    const QString insertRecord = QStringLiteral(
        "insert into velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
        "id_lote_entrada, "
        "id_linha_producao, id_tabela_pcp, data_producao, string_plc, mensagem_erro, data_criacao, "
        "usuario_criacao) "
        "values (:id, :pre, :lote, :linha, :tabela, :producao, :plc, :mensagem, :criacao, 'BENCH')");
    const QString insertBox = QStringLiteral(
        "insert into velda_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, "
        "sequencial_produto, "
        "peso, tipo_movimento, especie_movimento, quantidade, tara_total, estorno, producao, liberado, "
        "codigo_almoxarifado, data_etiqueta, usuario_criacao, origem, nome_terminal, id_tabela_pcp, "
        "id_item_tabela_pcp, id_linha_producao) values (:id, :numero, :producao, :produto, :peso, 11, 'PRD', "
        "1, "
        "0.8, 0, 1, 1, 10, :criacao, 'BENCH', 'P', 'BENCH', :tabela, :item, :linha)");
    // Records without a box carry this refusal text and the others the success text, so the
    // mensagem_erro column is filled in both cases.
    const QString error5 =
        QStringLiteral("ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)");
    const QString accepted = QStringLiteral("Gerado Lote Entrada");

    const qint64 n = cal.rows;
    const auto start = Clock::now();
    // Progress appears about every tenth of the rows. Below 10 rows the step would be 0, and the
    // nextReport > 0 test in the loop then keeps it from printing on each row.
    qint64 nextReport = n / 10;
    // All inserts share this one transaction, so the filling pays for a single commit and not for
    // one per row. Nothing is kept until unit.commit() at the end.
    Transaction unit(session);
    // The three lists are reused for all rows to save allocations. Their sizes must equal the
    // number of placeholders in the matching insert, and each slot that is used must be set again
    // per row, or the value of an earlier row would be written.
    QVector<Bind> pre(10), rec(9), box(9);
    for (qint64 i = 0; i < n; ++i) {
        const int line = lineOf(i);
        const int product = line * 100 + 1;
        const int table = line * 1000 + 1;
        const int item = table * 10 + 1;
        const double created = cal.createdOf(i);
        // Runs from 18.00 to 21.99 in steps of 0.01 and repeats after 400 rows.
        const double weight = 18.0 + double(i % 400) / 100.0;
        const qint64 id = preLabelId(i);

        pre[0] = {QStringLiteral("id"), id};
        pre[1] = {QStringLiteral("alfa"), alfaOf(i)};
        pre[2] = {QStringLiteral("linha"), line};
        pre[3] = {QStringLiteral("produto"), product};
        pre[4] = {QStringLiteral("tabela"), table};
        pre[5] = {QStringLiteral("item"), item};
        pre[6] = {QStringLiteral("peso"), weight};
        pre[7] = {QStringLiteral("amostra"), isSample(i) ? QStringLiteral("S") : QStringLiteral("N")};
        // An invalid QVariant stands for null. Samples get a collection time 0.01 days, about 14
        // minutes, after creation; the check of statement 1 expects a date exactly when the row is
        // a sample.
        pre[8] = {QStringLiteral("coleta"), isSample(i) ? QVariant(created + 0.01) : QVariant()};
        pre[9] = {QStringLiteral("criacao"), created};
        session.run(insertPreLabel, pre);

        const bool boxed = hasBox(i);
        const qint64 record = kRecordBase + i;
        // The box is written before the production record that refers to it by the same id.
        if (boxed) {
            box[0] = {QStringLiteral("id"), record};
            // Six digits of the record id followed by a 1: record 1234 gives 0012341. Ids from
            // 1000000 wrap round to 000000, which still gives distinct numbers for a million rows,
            // because a million consecutive ids have a million different remainders.
            box[1] = {QStringLiteral("numero"),
                      QStringLiteral("%1%2").arg(record % 1000000, 6, 10, QLatin1Char('0')).arg(1)};
            box[2] = {QStringLiteral("producao"), std::floor(created)};
            box[3] = {QStringLiteral("produto"), product};
            box[4] = {QStringLiteral("peso"), weight};
            box[5] = {QStringLiteral("criacao"), created};
            box[6] = {QStringLiteral("tabela"), table};
            box[7] = {QStringLiteral("item"), item};
            box[8] = {QStringLiteral("linha"), line};
            session.run(insertBox, box);
        }
        rec[0] = {QStringLiteral("id"), record};
        rec[1] = {QStringLiteral("pre"), id};
        // This null or box id is what statement 2 reads back, so it must come from the same
        // hasBox(i) that the check uses.
        rec[2] = {QStringLiteral("lote"), boxed ? QVariant(record) : QVariant()};
        rec[3] = {QStringLiteral("linha"), line};
        rec[4] = {QStringLiteral("tabela"), boxed ? QVariant(table) : QVariant()};
        rec[5] = {QStringLiteral("producao"), boxed ? QVariant(std::floor(created)) : QVariant()};
        // Row 1 gives 2000000002R2 04%20800g. The tail is added after the formatting because arg()
        // would read the %20 in it as a place marker.
        rec[6] = {QStringLiteral("plc"),
                  QStringLiteral("%1R%2 04").arg(id).arg(line) + QStringLiteral("%20800g")};
        rec[7] = {QStringLiteral("mensagem"), boxed ? accepted : error5};
        rec[8] = {QStringLiteral("criacao"), created};
        session.run(insertRecord, rec);

        if (i + 1 >= nextReport && nextReport > 0) {
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            std::fprintf(stderr, "  filling %s: %3d%% (%lld rows, %.1f s)\n", qPrintable(sizeName(n)),
                         int((i + 1) * 100 / n), (long long)(i + 1), s);
            nextReport += n / 10;
        }
    }
    // Has to come before the close below, since the inserts belong to this still open transaction.
    unit.commit();
    session.close(); // the last connection checkpoints the log into the file
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "  filled %s in %.1f s (%.1f MB)\n", qPrintable(sizeName(n)), s,
                 double(QFileInfo(path).size()) / 1e6);
}

// Puts what the filling wrote on the disk before anything is timed.
void flushToDisk() {
#ifdef Q_OS_UNIX
    ::sync();
#endif
}

// --- Measuring -------------------------------------------------------------------------------------

struct Sample {
    QString statement; // short name
    qint64 size = 0;
    // Timed runs only; the warm-up is not included. It can be lower than the case asks for when
    // the time budget ran out.
    int iterations = 0;
    double medianUs = 0;
    double p99Us = 0;
    double avgCount = 0;   // the day's list: the average count returned
    double avgDayRows = 0; // the day's list: the average number of rows of the asked day (every line)
};

// Counts every wrong result but prints only the first 20, so a broken statement cannot flood the
// output. The count alone decides whether the program ends with status 1.
struct Failures {
    int count = 0;
    void report(const QString& what) {
        if (++count <= 20)
            std::fprintf(stderr, "WRONG RESULT: %s\n", qPrintable(what));
    }
};

// One measured statement: prepares the binds of iteration k, then checks what came back.
struct Case {
    // Also the key under which the query plan is stored and looked up again, so it must be unique
    // among the cases and the same for both database sizes.
    QString name;
    QString sql;
    // Called with the same k as `check`. Neither passes the chosen row to the other: both work it
    // out again from k, so they must draw it in exactly the same way.
    std::function<QVector<Bind>(int k)> binds;
    std::function<std::optional<QString>(int k, const ResultSet&)> check; // an error text, or nothing
    std::function<double(int k)> dayRows; // the day's list: rows of the day of iteration k
    // Total over all rounds, not per round: 3000 iterations in 5 rounds make 600 in each.
    int iterations = 3000;
    double budgetSeconds = 6; // per database: a slow statement stops earlier
};

// The samples of one statement on one database, gathered over several rounds.
struct Tally {
    // One time per timed run, in microseconds. summarize sorts it in place, so the order of the
    // runs is lost after that.
    std::vector<double> us;
    double counted = 0;
    double dayRows = 0;
    int next = 0; // the next iteration number
};

// Runs a tenth of the iterations, but at least 20, without timing them: 3000 iterations give 300
// warm-up runs, 100 would give 20. Results are checked all the same. The counter in the tally
// moves on, so the timed runs continue with new values and do not repeat those just read.
void warmUp(Session& session, const Case& c, Tally& tally, qint64 size, Failures& failures) {
    const int warmup = std::max(20, c.iterations / 10);
    for (; tally.next < warmup; ++tally.next) {
        const ResultSet r = session.run(c.sql, c.binds(tally.next));
        if (auto wrong = c.check(tally.next, r))
            failures.report(QStringLiteral("%1 (%2, warm-up): %3").arg(c.name, sizeName(size), *wrong));
    }
}

// Runs up to `count` timed iterations; a slow statement stops after `budget` seconds (with at
// least 4 samples).
void measureChunk(Session& session, const Case& c, Tally& tally, int count, double budget, qint64 size,
                  Failures& failures) {
    // The budget is measured from here and so includes building the binds and checking the
    // results, while the recorded samples cover the statement alone.
    const auto start = Clock::now();
    for (int done = 0; done < count; ++done, ++tally.next) {
        const int k = tally.next;
        // Built before the clock starts, so that random draws and string formatting do not count
        // as statement time.
        const QVector<Bind> binds = c.binds(k);
        const auto t0 = Clock::now();
        const ResultSet r = session.run(c.sql, binds);
        const auto t1 = Clock::now();
        tally.us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (auto wrong = c.check(k, r))
            failures.report(QStringLiteral("%1 (%2): %3").arg(c.name, sizeName(size), *wrong));
        // Only the day's list sets this function; for the other cases it is empty and tests as
        // false, and both sums stay 0.
        if (c.dayRows) {
            tally.counted += r.rows.isEmpty() ? 0 : r.rows[0].value(0).toDouble();
            tally.dayRows += c.dayRows(k);
        }
        // `done` is 3 during the fourth run, which gives the minimum of four samples. The budget
        // is looked at only between runs, so a single slow run may exceed it.
        if (done >= 3 && std::chrono::duration<double>(t1 - start).count() > budget) {
            // Leaving with break skips the loop's own increment. Without this line the next round
            // would begin by repeating the iteration just measured.
            ++tally.next;
            break;
        }
    }
}

// Turns the gathered times into one report line. It needs at least one sample, because it indexes
// the sorted times and divides by their number.
Sample summarize(const Case& c, Tally& tally, qint64 size) {
    std::vector<double>& us = tally.us;
    std::sort(us.begin(), us.end());
    Sample s;
    s.statement = c.name;
    s.size = size;
    s.iterations = int(us.size());
    const size_t n = us.size();
    // With an even number of samples the median is the mean of the two middle ones: for 4 samples,
    // those at index 1 and 2.
    s.medianUs = n % 2 ? us[n / 2] : (us[n / 2 - 1] + us[n / 2]) / 2;
    // Nearest rank, without interpolation: 250 samples give ceil(247.5) - 1 = 247. With few
    // samples this is simply the slowest one, as 4 samples give index 3.
    s.p99Us = us[std::min(n - 1, size_t(std::ceil(0.99 * double(n))) - 1)];
    s.avgCount = tally.counted / double(n);
    s.avgDayRows = tally.dayRows / double(n);
    return s;
}

// The plan SQLite picks for the translated statement.
QStringList planOf(Session& session, const QString& oracleSql) {
    const auto translation = dialect::translate(oracleSql);
    const dialect::Step& step = translation->steps.first();
    // A sequence draw is not translated to a single SQL statement that could be explained, so a
    // fixed text takes the place of its plan.
    if (step.kind != dialect::Step::Kind::Statement)
        return {QStringLiteral("(sequence draw: UPDATE of one row of ora_sequences by its primary key)")};
    QStringList lines;
    sqlite3_stmt* stmt = nullptr;
    // The placeholders are left unbound: SQLite only describes how it would run the statement and
    // reads no rows of the table.
    const QByteArray sql = QByteArray("EXPLAIN QUERY PLAN ") + step.sql.toUtf8();
    if (sqlite3_prepare_v2(session.handle(), sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        lines << QStringLiteral("(no plan: %1)").arg(QString::fromUtf8(sqlite3_errmsg(session.handle())));
        return lines;
    }
    // Column 3 of EXPLAIN QUERY PLAN holds the readable description of a step; the columns before
    // it are numbers.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    // The statement belongs to this function. Left unfinalized, it would stay attached to the
    // session's connection.
    sqlite3_finalize(stmt);
    return lines;
}

// Reads a field by column name, ignoring case, as text that can be compared. A null becomes an
// empty string, and an unknown column gives a text that matches no expected value, so the check
// fails and does not crash. The row must exist: callers test the number of rows first.
QString fieldText(const ResultSet& r, int row, const QString& column) {
    for (int c = 0; c < r.columnNames.size(); ++c)
        if (r.columnNames[c].compare(column, Qt::CaseInsensitive) == 0) {
            const QVariant v = r.rows[row][c];
            return v.isValid() ? v.toString() : QString();
        }
    return QStringLiteral("<no column %1>").arg(column);
}

// A filled database and what its day's list must count.
struct Built {
    QString path;
    qint64 size = 0;
    Calendar cal;
    std::map<qint64, std::array<qint64, 5>> perDay; // day -> [all lines, line 1..4]
};

// The order of the steps matters. The file is created, the demo records are counted, and only then
// are the generated rows added. The generated rows are counted by formula and not by query, so the
// expected numbers do not depend on the statements under test.
Built build(const QString& folder, qint64 n) {
    Built built;
    built.size = n;
    built.path = QDir(folder).filePath(QStringLiteral("bench_%1.db").arg(sizeName(n)));
    const QString& path = built.path;
    std::fprintf(stderr, "building %s (%lld pre-labels and production records)\n", qPrintable(path),
                 (long long)n);
    hostdb::createDatabaseFile(path, QStringLiteral("BENCH"), true, QStringLiteral("BENCH"));

    Calendar& cal = built.cal;
    // Read once per database. The filling and the expected counts both derive their dates from
    // this value, so they agree even when the run passes midnight.
    cal.now = daycount::fromDateTime(QDateTime::currentDateTime());
    cal.first = cal.now - kDays;
    cal.rows = n;

    // What the day's list must count: the demo plant's records plus the generated ones.
    auto& perDay = built.perDay;
    {
        // Must run before fill(), or the generated rows would be counted here and then a second
        // time in the loop below. The block ends this session before the filling opens its own.
        Session probe(QStringLiteral("bench_probe"));
        probe.open(path, QStringLiteral("BENCH"));
        const ResultSet demo = probe.run(QStringLiteral(
            "select trunc(data_criacao) dia, nvl(id_linha_producao, 0) linha, count(*) n "
            "from velda_pcp.producao_automatica group by trunc(data_criacao), nvl(id_linha_producao, 0)"));
        for (const auto& row : demo.rows) {
            // A midnight converted to a fractional day count may come out a hair below the whole
            // number, and floor would then give the day before. The added 1e-9 days, under a tenth
            // of a millisecond, prevents that.
            const qint64 day = qint64(std::floor(daycount::fromDateTime(row[0].toDateTime()) + 1e-9));
            const int line = row[1].toInt();
            // A day seen for the first time is created with all five counts at 0.
            auto& counts = perDay[day];
            counts[0] += row[2].toLongLong();
            // Records without a line arrive as 0 and count only in the day's total. The same goes
            // for lines above 4, which have no slot in the array.
            if (line >= 1 && line <= 4)
                counts[line] += row[2].toLongLong();
        }
    }
    fill(path, cal);
    for (qint64 i = 0; i < n; ++i) {
        // Uses the same createdOf as the filling, so a row is counted on the very day that was
        // stored for it.
        auto& counts = perDay[qint64(std::floor(cal.createdOf(i)))];
        ++counts[0];
        ++counts[lineOf(i)];
    }
    return built;
}

// The measured statements on one database, with the values of iteration k and the check of its
// result. `built` must outlive them.
std::vector<Case> makeCases(const Built& built, bool quick) {
    const qint64 n = built.size;
    const Calendar& cal = built.cal;
    // The checks copy this pointer and not the map, which is why the database description has to
    // stay alive as long as the cases.
    const auto* perDay = &built.perDay;

    // Iteration k draws its values from a generator seeded with k, so the checks see the same ones.
    auto pick = [n](int k, int salt) {
        // The salt differs per statement, so the same k reads different rows in each of them. The
        // two draws below must keep their order: the first picks the row, the second decides
        // whether its missing neighbour is asked for instead.
        std::mt19937_64 g(quint64(k) * 1000003ull + quint64(salt));
        const qint64 i = qint64(g() % quint64(n));
        const bool missing = g() % 10 == 0; // one in ten reads a serial that is not there
        return std::pair<qint64, bool>(i, missing);
    };
    const int lookups = quick ? 1000 : 3000;
    std::vector<Case> cases;

    // The id is bound as a double, which represents whole numbers of this size exactly, so nothing
    // is lost in the comparison with the stored id.
    cases.push_back(
        {QStringLiteral("1 pre-label by id"), kPreLabelById,
         [=](int k) {
             auto [i, missing] = pick(k, 1);
             return QVector<Bind>{
                 {QStringLiteral("id_pre_etiqueta"), double(missing ? missingPreLabelId(i) : preLabelId(i))}};
         },
         [=](int k, const ResultSet& r) -> std::optional<QString> {
             auto [i, missing] = pick(k, 1);
             if (missing)
                 return r.rows.isEmpty()
                            ? std::nullopt
                            : std::optional(
                                  QStringLiteral("rows for missing id %1").arg(missingPreLabelId(i)));
             if (r.rows.size() != 1)
                 return QStringLiteral("%1 rows for id %2").arg(r.rows.size()).arg(preLabelId(i));
             // Compares every selected column. The date is tested only for being present or
             // absent, not for its value.
             const bool ok = fieldText(r, 0, "id_pre_etiqueta") == QString::number(preLabelId(i)) &&
                             fieldText(r, 0, "id_linha_producao") == QString::number(lineOf(i)) &&
                             fieldText(r, 0, "amostra") == (isSample(i) ? "S" : "N") &&
                             fieldText(r, 0, "data_coleta_amostra").isEmpty() == !isSample(i) &&
                             fieldText(r, 0, "codigo_empresa") == "1";
             if (!ok)
                 return QStringLiteral("wrong row for id %1").arg(preLabelId(i));
             return std::nullopt;
         }});
    cases.back().iterations = lookups;

    cases.push_back(
        {QStringLiteral("2 box already used"), kBoxAlreadyUsed,
         [=](int k) {
             auto [i, missing] = pick(k, 2);
             return QVector<Bind>{
                 {QStringLiteral("id_pre_etiqueta"), double(missing ? missingPreLabelId(i) : preLabelId(i))}};
         },
         [=](int k, const ResultSet& r) -> std::optional<QString> {
             auto [i, missing] = pick(k, 2);
             // No row is right in two cases: the id does not exist, or its production record has
             // no box.
             const bool expectRow = !missing && hasBox(i);
             if (!expectRow)
                 return r.rows.isEmpty()
                            ? std::nullopt
                            : std::optional(
                                  QStringLiteral("a box for pre-label %1 that has none").arg(preLabelId(i)));
             if (r.rows.size() != 1 || fieldText(r, 0, "id_lote_entrada") != QString::number(kRecordBase + i))
                 return QStringLiteral("wrong box for pre-label %1").arg(preLabelId(i));
             return std::nullopt;
         }});
    cases.back().iterations = lookups;

    cases.push_back(
        {QStringLiteral("3 pre-label by alfa code"), kPreLabelByAlfa,
         [=](int k) {
             auto [i, missing] = pick(k, 3);
             return QVector<Bind>{{QStringLiteral("vIdAlfanumerico"), missing ? missingAlfa(i) : alfaOf(i)}};
         },
         [=](int k, const ResultSet& r) -> std::optional<QString> {
             auto [i, missing] = pick(k, 3);
             if (missing)
                 return r.rows.isEmpty()
                            ? std::nullopt
                            : std::optional(QStringLiteral("rows for missing code %1").arg(missingAlfa(i)));
             if (r.rows.size() != 1 || fieldText(r, 0, "id_pre_etiqueta") != QString::number(preLabelId(i)) ||
                 fieldText(r, 0, "id_linha_producao") != QString::number(lineOf(i)))
                 return QStringLiteral("wrong row for code %1").arg(alfaOf(i));
             return std::nullopt;
         }});
    cases.back().iterations = lookups;

    // Lines 1-4 are the user's automated lines; 9 is inactive and 7 does not exist.
    auto lineFor = [](int k) {
        // Eight of the ten entries are lines that must be found, and the other two must return
        // nothing, so about one lookup in five is a miss. The modulus below has to match the
        // length of this list.
        static const int lines[] = {1, 2, 3, 4, 1, 2, 3, 4, 9, 7};
        return lines[std::mt19937(quint32(k) * 7919u + 4u)() % 10];
    };
    cases.push_back(
        {QStringLiteral("4 line row"), kLineRow,
         [=](int k) {
             return QVector<Bind>{{QStringLiteral("id_linha_producao"), double(lineFor(k))}};
         },
         [=](int k, const ResultSet& r) -> std::optional<QString> {
             const int line = lineFor(k);
             // Covers both 9 and 7, since the lines that should be found end at 4.
             if (line > 4)
                 return r.rows.isEmpty() ? std::nullopt
                                         : std::optional(QStringLiteral("a row for line %1").arg(line));
             if (r.rows.size() != 1 || fieldText(r, 0, "id_linha_producao") != QString::number(line))
                 return QStringLiteral("wrong row for line %1").arg(line);
             return std::nullopt;
         }});
    cases.back().iterations = lookups;

    // A day of the last 60 and a line (0: every line), as the day's list asks.
    const qint64 today = qint64(std::floor(cal.now));
    auto dayFor = [today](int k) {
        std::mt19937 g(quint32(k) * 104729u + 5u);
        // Reaches from today back to 59 days ago. The generated period begins exactly 60 days
        // before the start, in the middle of a day, so that partly filled first day is never asked
        // for.
        const qint64 day = today - qint64(g() % kDays);
        const int line = int(g() % 5);
        return std::pair<qint64, int>(day, line);
    };
    // Binds the day as a midnight. The trunc form needs that to match at all, and the range form
    // needs it to cover one calendar day.
    auto dayBinds = [=](int k) {
        auto [day, line] = dayFor(k);
        return QVector<Bind>{
            {QStringLiteral("data_criacao"), QDateTime(daycount::epoch().addDays(day), QTime(0, 0))},
            {QStringLiteral("id_linha_producao"), double(line)}};
    };
    auto dayCheck = [=](int k, const ResultSet& r) -> std::optional<QString> {
        auto [day, line] = dayFor(k);
        const auto it = perDay->find(day);
        // The line is the index into the counts, with 0 as the total over all lines. A day that is
        // not in the map has no records, so 0 is expected.
        const qint64 expected = it == perDay->end() ? 0 : it->second[line];
        // An empty result becomes -1, which no expected count can equal, so it is reported as
        // wrong even on a day with no records.
        const qint64 got = r.rows.isEmpty() ? -1 : r.rows[0].value(0).toLongLong();
        if (got != expected)
            return QStringLiteral("count %1 for day %2 line %3, expected %4")
                .arg(got)
                .arg(daycount::epoch().addDays(day).toString(QStringLiteral("dd/MM/yyyy")))
                .arg(line)
                .arg(expected);
        return std::nullopt;
    };
    // Gives the total of the day even when one line was asked for, so the cost can be set against
    // all the records of that day and not just those counted.
    auto dayRowsOf = [=](int k) {
        const auto it = perDay->find(dayFor(k).first);
        return it == perDay->end() ? 0.0 : double(it->second[0]);
    };
    cases.push_back({QStringLiteral("5 day's list, trunc(col) = :d"), kDayListTrunc, dayBinds, dayCheck});
    cases.back().iterations = quick ? 300 : 2000;
    cases.back().dayRows = dayRowsOf;
    cases.back().budgetSeconds = quick ? 3 : 8;
    // Shares binds and check with the trunc form. Both therefore ask for the same days and lines
    // in the same order, and a difference in time comes from the way the condition is written.
    cases.push_back({QStringLiteral("5b day's list, range on col"), kDayListRange, dayBinds, dayCheck});
    cases.back().iterations = quick ? 300 : 2000;
    cases.back().dayRows = dayRowsOf;
    cases.back().budgetSeconds = quick ? 3 : 8;

    // Each draw commits on its own (WAL, synchronous=FULL): values must follow one another.
    auto lastDraw = std::make_shared<qint64>(-1);
    // The last value lives behind a shared pointer because the check is copied into the vector;
    // all copies keep writing to the same place. Each call of makeCases makes a new one, so the
    // two databases are followed separately. Warm-up draws count too, so the first timed draw must
    // follow the last warm-up draw.
    cases.push_back({QStringLiteral("6 sequence draw"), kSequenceDraw, [](int) { return QVector<Bind>{}; },
                     [lastDraw](int, const ResultSet& r) -> std::optional<QString> {
                         if (r.rows.size() != 1)
                             return QStringLiteral("no value drawn");
                         const qint64 v = r.rows[0].value(0).toLongLong();
                         const qint64 before = *lastDraw;
                         *lastDraw = v;
                         // The starting value -1 means that nothing has been drawn yet, so the
                         // first draw is accepted whatever its value. After 41 only 42 is right:
                         // both a gap and a repeat are reported.
                         if (before >= 0 && v != before + 1)
                             return QStringLiteral("drew %1 after %2").arg(v).arg(before);
                         return std::nullopt;
                     }});
    cases.back().iterations = quick ? 500 : 2000;
    cases.back().budgetSeconds = quick ? 3 : 6;

    return cases;
}

} // namespace

// Builds both databases, measures each statement on them in turn, then prints the table and the
// plans. Wrong results do not stop the run; they are collected and turn the exit status into 1 at
// the end, after the timings have been printed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool quick = false;
    bool keep = false;
    QString folder;
    const QStringList args = app.arguments();
    for (int a = 1; a < args.size(); ++a) {
        if (args[a] == u"--quick") {
            quick = true;
        } else if (args[a] == u"--keep") {
            keep = true;
        } else if (args[a] == u"--dir" && a + 1 < args.size()) {
            // Takes the next argument as the folder and skips it in the loop. A --dir in last
            // place has no value and ends up in the usage message below.
            folder = args[++a];

        } else {
            // --help prints the usage and succeeds; anything else is a usage error.
            const bool help = args[a] == u"--help" || args[a] == u"-h";
            std::fprintf(help ? stdout : stderr,
                         "usage: bench_lookups [--quick] [--dir FOLDER] [--keep]\n"
                         "  --quick   1 thousand and 100 thousand rows instead of 10 thousand and 1 million\n"
                         "  --dir     where the databases are built (default: a new folder under %s)\n"
                         "  --keep    leave the databases there when done\n",
                         qPrintable(QDir::tempPath()));
            return help ? 0 : 2;
        }
    }
    // Declared outside the try block so that it outlives the sessions. A QTemporaryDir deletes its
    // folder when destroyed, and by then the sessions on the files in it are gone.
    std::optional<QTemporaryDir> temporary;
    folder = benchmarkFolder(folder, keep, QStringLiteral("bench_lookups"), temporary);
    if (folder.isEmpty())
        return 2;

    // Both modes keep a factor of 100 between the sizes, so the verdicts mean the same with and
    // without --quick.
    const qint64 small = quick ? 1000 : 10000;
    const qint64 large = quick ? 100000 : 1000000;
    Failures failures;
    std::vector<Sample> a, b;             // small, large
    std::map<QString, QStringList> plans; // on the large database
    const auto start = Clock::now();
    try {
        const Built smallDb = build(folder, small);
        const Built largeDb = build(folder, large);
        // The bulk writes of the filling would otherwise still be going to the disk while the
        // commits of the sequence draws wait for their own flushes.
        flushToDisk();

        Session smallSession(QStringLiteral("bench_small"));
        Session largeSession(QStringLiteral("bench_large"));
        smallSession.open(smallDb.path, QStringLiteral("BENCH"));
        largeSession.open(largeDb.path, QStringLiteral("BENCH"));
        // The two lists hold the same statements in the same order, so one index addresses the
        // same statement in both.
        const std::vector<Case> smallCases = makeCases(smallDb, quick);
        const std::vector<Case> largeCases = makeCases(largeDb, quick);
        // Both sizes of a statement are measured in alternating rounds, so that whatever else the
        // machine does at the time weighs on both alike.
        constexpr int kRounds = 5;
        for (size_t c = 0; c < smallCases.size(); ++c) {
            std::fprintf(stderr, "measuring %s\n", qPrintable(smallCases[c].name));
            // Fetched before the statement is measured, so that explaining it never falls between
            // timed runs.
            plans[largeCases[c].name] = planOf(largeSession, largeCases[c].sql);
            Tally st, lt;
            warmUp(smallSession, smallCases[c], st, small, failures);
            warmUp(largeSession, largeCases[c], lt, large, failures);
            // The tallies carry over from round to round, including the next iteration number.
            // Iterations and budget are divided by the rounds: 3000 runs in 6 seconds become 600
            // runs in 1.2 seconds per round and database.
            for (int round = 0; round < kRounds; ++round) {
                measureChunk(smallSession, smallCases[c], st, smallCases[c].iterations / kRounds,
                             smallCases[c].budgetSeconds / kRounds, small, failures);
                measureChunk(largeSession, largeCases[c], lt, largeCases[c].iterations / kRounds,
                             largeCases[c].budgetSeconds / kRounds, large, failures);
            }
            a.push_back(summarize(smallCases[c], st, small));
            b.push_back(summarize(largeCases[c], lt, large));
        }
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    }
    if (!folder.isEmpty() && (keep || !temporary))
        std::fprintf(stderr, "databases kept in %s\n", qPrintable(folder));

    const QString ratioName = QStringLiteral("%1/%2").arg(sizeName(large), sizeName(small));
    std::printf("\nPer-statement cost through Session::run (SQLite %s), %.0f s in all\n\n",
                sqlite3_libversion(), std::chrono::duration<double>(Clock::now() - start).count());
    std::printf("%-32s %6s %7s %12s %12s %9s  %s\n", "statement", "rows", "iters", "median us", "p99 us",
                qPrintable(ratioName), "");
    std::printf("%s\n", std::string(100, '-').c_str());
    for (size_t s = 0; s < a.size(); ++s) {
        for (const Sample* x : {&a[s], &b[s]}) {
            QString ratio, verdict;
            if (x == &b[s]) {
                // Uses the medians, so a few runs disturbed by other work on the machine hardly
                // move the verdict.
                const double r = b[s].medianUs / a[s].medianUs;
                ratio = QString::number(r, 'f', 2);
                // With 100 times the rows, a ratio up to 3 is flat and one from 0.3 * 100 = 30 is
                // called linear; anything between, such as 10, is reported as growing without
                // saying how.
                verdict = r <= kFlatRatio                            ? QStringLiteral("flat")
                          : r >= 0.3 * double(large) / double(small) ? QStringLiteral("GROWS (linear)")
                                                                     : QStringLiteral("GROWS");
            }
            std::printf("%-32s %6s %7d %12.1f %12.1f %9s  %s\n", qPrintable(x->statement),
                        qPrintable(sizeName(x->size)), x->iterations, x->medianUs, x->p99Us,
                        qPrintable(ratio), qPrintable(verdict));
        }
        // Only the day's list has these averages. Its day holds about 100 times more rows on the
        // large database, so some growth is natural; the cost per row of the day and per row of
        // the table shows which of the two the time follows.
        if (a[s].avgDayRows > 0 || b[s].avgDayRows > 0)
            std::printf(
                "%-32s   rows of the day (every line) %.0f / %.0f, count returned %.0f / %.0f,\n"
                "%-32s   median per row of the day %.3f / %.3f us, per row of the table %.4f / %.4f us\n",
                "", a[s].avgDayRows, b[s].avgDayRows, a[s].avgCount, b[s].avgCount, "",
                a[s].medianUs / std::max(1.0, a[s].avgDayRows),
                b[s].medianUs / std::max(1.0, b[s].avgDayRows), a[s].medianUs / double(small),
                b[s].medianUs / double(large));
    }
    std::printf("\nQuery plans on the %s database (EXPLAIN QUERY PLAN of the translated statement):\n",
                qPrintable(sizeName(large)));
    for (const Sample& x : b) {
        std::printf("  %s\n", qPrintable(x.statement));
        for (const QString& line : plans[x.statement])
            std::printf("      %s\n", qPrintable(line));
    }
    std::printf(
        "\n'flat': the median grew at most %.0fx for %.0fx the rows (an index lookup grows a little with\n"
        "the B-tree's depth and with pages that no longer fit in the page cache).\n",
        kFlatRatio, double(large) / double(small));
    // Comes after the whole report, so the timings are printed even when they cannot be relied on.
    if (failures.count) {
        std::printf("\n%d WRONG RESULTS: the timings above do not measure a correct lookup\n",
                    failures.count);
        return 1;
    }
    std::printf("\nEvery result checked against the generated rows: all right.\n");
    return 0;
}
