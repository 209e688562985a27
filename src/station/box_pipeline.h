#pragma once

#include "box.h"
#include "box_label.h"
#include "label_request_journal.h"
#include "box_records.h"
#include "order_lookup.h"
#include "query.h"
#include "reading_source.h"
#include "rejection.h"
#include "separation_lots.h"

#include <QString>
#include <functional>
#include <vector>
#include <optional>

struct CycleContext;
class BoxUnit;
class LinkSupervisor;

// How one box ended: what the line is to hear, and whether the cycle must end.
struct BoxOutcome {
    QString answer; // "200: Transação OK", or "400: " and the error text
    bool accepted = false;
    bool failed = false; // an unexpected failure: the box got its failure record and the cycle ends
    QString failure;     // why
    QString error;       // the rejected box's error text (ERROR_9999 after a failure)
    QString boxNumber;   // an accepted box's number (empty when none could be drawn)
    // An accepted box whose label could not be asked for: the line hears this after the accepted
    // answer, and the box also counts as rejected.
    QString labelAnswer;
    QString labelPort;    // where the box's label or error label was sent
    double netWeight = 0; // an accepted box's weight as recorded, in kilograms
};

// One box, from its reading to its records, as a row of small steps over one Box. Each step either
// lets the box go on or rejects it; the first rejection is the box's error. The steps, in order:
//
//   readCodes             the product code and the pre-label serial        (checks 1 and 2)
//   lockAgainstOtherStations  on a shared server: the pre-label and product rows
//   checkPreLabelAndLine  a box already used, the pre-label, its line      (checks 3 to 6)
//   readWeightAndPieces   the weight read and, on some links, the pieces   (checks 7 and 8)
//   findOrder             the order and item, their dates, limits, tare    (check 9: BuscaDetalhesProduto)
//   checkPiecesAndWeight  the item's piece and weight limits               (checks 10 to 12)
//   checkTraceability     the pieces the order's raw material still allows (check 13)
//   SeparationLots::place the separation lot and the samples               (check 14)
//
// then the accepted box's records (box record, item completion, production record) or the
// rejected box's production record. Everything a box writes is one unit, committed before the
// line hears the answer; an unexpected failure rolls it back and writes one failure record.
class BoxPipeline {
public:
    BoxPipeline(const CycleContext& context, const ReadingSource::Traits& traits);

    // A reading as the link handed it over: one the link already rejected is recorded as such,
    // and one it could not make sense of is recorded as a failure.
    BoxOutcome run(const ReadingSource::Reading& reading);

    // The monitoring lines of the box, and the failures a box passes over (they also reach the
    // line log). Both may be called on the reading thread.
    void setLog(std::function<void(QString)> line, std::function<void(QString)> problem);
    // The cycle was told to stop: a wait for an error label ends.
    void setStopRequested(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }
    // Where the pipeline says whether the database takes its boxes (optional).
    void setDatabaseLink(LinkSupervisor* link) { m_database = link; }

    // A box that met a database busy past its wait, or whose server was away, is rejected at once
    // and its failure record kept here until the database takes it: before the next box, and when
    // the cycle ends. False while some are still waiting (reading thread; never throws).
    bool writePendingFailures();
    std::size_t pendingFailures() const { return m_pending.size(); }

private:
    Box startBox(const QString& reading) const;
    std::optional<Rejection> check(Box& box, BoxUnit& unit);
    std::optional<Rejection> readCodes(Box& box) const;
    void lockAgainstOtherStations(const Box& box, BoxUnit& unit);
    std::optional<Rejection> checkPreLabelAndLine(Box& box);
    std::optional<Rejection> readWeightAndPieces(Box& box) const;
    std::optional<Rejection> findOrder(Box& box, BoxUnit& unit);
    std::optional<Rejection> checkPiecesAndWeight(Box& box) const;
    std::optional<Rejection> checkTraceability(const Box& box);
    QString recordAccepted(Box& box, BoxUnit& unit);
    double recordRejected(const Box& box, const Rejection& rejection, BoxUnit& unit);
    static std::optional<Rejection> linkRejection(const ReadingSource::Reading& reading);
    // What the box's unit journalled for the printer, handed over once it is committed.
    struct JournalledLabels {
        qint64 errorLabel = 0;  // the rejected box's error label: the answer waits for it
        QStringList problems;   // labels that could not be made: the operator is told
        bool noPrinter = false; // the station has no printer port

        void take(const JournalledRequest& journalled) {
            problems << journalled.problems;
            noPrinter = noPrinter || journalled.noPrinter;
        }
    };
    void requestLabel(Box& box, BoxOutcome& outcome, JournalledLabels& labels, BoxUnit& unit);
    void journalErrorLabel(const Box& box, double productionRecordId, BoxOutcome& outcome,
                           JournalledLabels& labels);
    void handOverLabels(const BoxOutcome& outcome, const JournalledLabels& labels);
    QString printerPort() const;
    BoxOutcome recordFailure(const Box& box, const std::optional<Rejection>& rejection,
                             const QString& reason);
    // The database could not take the box: the line hears ERROR_9999, the failure record waits,
    // and the cycle goes on.
    BoxOutcome databaseUnavailable(const Box& box, const std::optional<Rejection>& rejection,
                                   const QString& reason);
    void databaseAnswered();

    const CycleContext& m_context;
    const ReadingSource::Traits m_traits;
    LinkSupervisor* m_database = nullptr;
    struct PendingFailure {
        Box box;
        QString message;
    };
    std::vector<PendingFailure> m_pending; // oldest first
    std::function<void(QString)> m_log;
    std::function<bool()> m_stopRequested;
    std::function<void(QString)> m_problem;
    bool m_toldNoPrinter = false;

    Query Q_Parametros, Q_LinhaProducao;
    Query m_lockPreLabel, m_lockProduct, m_boxAlreadyUsed, m_preLabel, m_traceability;
    OrderLookup m_orders;
    SeparationLots m_lots;
    BoxRecords m_records;
    BoxLabel m_label;
    bool m_printsErrorLabels; // vImprimiEtiquetaErro: the chosen line's, then each box line's

    // What a box takes over from the box before it: a box whose pre-label is not found is recorded
    // on the previous box's line, and the origin and lot parameter of the previous item stay until
    // a line or an item gives new ones.
    struct CarriedOver {
        int lineId = 0;
        QString origin;
        double lotParameter = 0;
        double language = 0;
        QString lotNumber;
    } m_carried;
};
