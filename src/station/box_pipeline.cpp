#include "box_pipeline.h"

#include "box_unit.h"
#include "cycle_context.h"
#include "cycle_queries.h"
#include "database_error.h"
#include "label_messages.h"
#include "label_printers.h"
#include "label_request_journal.h"
#include "link_supervisor.h"
#include "query_helpers.h"
#include "station_queries.h"
#include "traceability_query.h"

#include <QScopeGuard>

namespace {

const QString kAccepted = QStringLiteral("200: Transação OK");

QString rejectedAnswer(const QString& error) {
    return QStringLiteral("400: ") + error;
}

} // namespace

BoxPipeline::BoxPipeline(const CycleContext& context, const ReadingSource::Traits& traits)
    : m_context(context), m_traits(traits), Q_Parametros(stationsql::Q_Parametros()),
      Q_LinhaProducao(stationsql::Q_LinhaProducao()), m_lockPreLabel(cyclesql::lockPreLabel()),
      m_lockProduct(cyclesql::lockProduct()), m_boxAlreadyUsed(cyclesql::boxAlreadyUsed()),
      m_preLabel(cyclesql::preLabel()), m_traceability(cyclesql::Q_ValidarEtiqueta()),
      m_orders(context, Q_Parametros), m_records(context, Q_Parametros),
      m_label(context, Q_Parametros, Q_LinhaProducao), m_printsErrorLabels(context.printsErrorLabels) {
    setLog({}, {});
}

void BoxPipeline::setLog(std::function<void(QString)> line, std::function<void(QString)> problem) {
    m_log = line ? std::move(line) : [](const QString&) {};
    const std::function<void(QString)> noted = problem ? std::move(problem) : [](const QString&) {};
    m_problem = noted;
    m_records.log = m_log;
    m_records.problem = noted;
    m_orders.problem = noted;
}

Box BoxPipeline::startBox(const QString& reading) const {
    Box box;
    box.reading = ReadingFields::cut(reading);
    box.lineId = m_carried.lineId;
    box.origin = m_carried.origin;
    box.lotParameter = m_carried.lotParameter;
    box.language = m_carried.language;
    box.lotNumber = m_carried.lotNumber;
    return box;
}

BoxOutcome BoxPipeline::run(const ReadingSource::Reading& reading) {
    Box box = startBox(reading.text);
    if (reading.lineId != 0)
        box.lineId = reading.lineId;
    const auto carryOver = qScopeGuard([&] {
        m_carried = {box.lineId, box.origin, box.lotParameter, box.language, box.lotNumber};
    });
    std::optional<Rejection> rejection;
    BoxOutcome outcome;
    double rejectedRecord = 0;
    // The records the database could not take before go first; while it still cannot, this box
    // is not tried on it again.
    if (!writePendingFailures())
        return databaseUnavailable(box, std::nullopt, QStringLiteral("o banco de dados ainda não responde"));
    if (reading.error == ReadingSource::ReadingError::DatabaseUnavailable)
        return databaseUnavailable(box, std::nullopt, reading.errorDetail);
    // A box the link turned down, or could not read, never reached the serial check: its records
    // name no pre-label.
    rejection = linkRejection(reading);
    if (!reading.fault.isEmpty())
        return recordFailure(box, std::nullopt, reading.fault);
    JournalledLabels labels;
    try {
        BoxUnit unit(Query().session());
        if (!rejection)
            rejection = check(box, unit);
        if (rejection) {
            rejectedRecord = recordRejected(box, *rejection, unit);
            if (m_printsErrorLabels)
                journalErrorLabel(box, rejectedRecord, outcome, labels);
            unit.commit(); // the box is on disk before the line hears of it
            outcome.answer = rejectedAnswer(rejection->text);
            outcome.error = rejection->text;
        } else {
            outcome.boxNumber = recordAccepted(box, unit);
            requestLabel(box, outcome, labels, unit);
            unit.commit();
            outcome.answer = kAccepted;
            outcome.accepted = true;
            outcome.netWeight = box.weight;
        }
    } catch (const std::exception& e) {
        if (DatabaseError::isUnavailability(e))
            return databaseUnavailable(box, rejection, QString::fromUtf8(e.what()));
        return recordFailure(box, rejection, QString::fromUtf8(e.what()));
    }
    databaseAnswered();
    handOverLabels(outcome, labels);
    return outcome;
}

// The label of an accepted box, journalled in the box's unit. A request that cannot be made leaves
// the box's records and adds ERROR_9992's: the box then also counts as rejected with it.
void BoxPipeline::requestLabel(Box& box, BoxOutcome& outcome, JournalledLabels& labels, BoxUnit& unit) {
    m_log(QStringLiteral("Entrando na Rotina Impressão"));
    const auto left = qScopeGuard([this] { m_log(QStringLiteral("Saiu da Rotina Impressão")); });
    try {
        Transaction request(Query().session()); // a request that fails takes back only itself
        const JournalledRequest journalled = m_label.ImprimeEtiquetaCaixa(box, outcome.boxNumber);
        request.commit();
        labels.take(journalled);
        if (journalled.lastId > 0)
            outcome.labelPort = printerPort();
    } catch (const std::exception& e) {
        if (DatabaseError::isUnavailability(e))
            throw;
        const QString text = errorText(ErrorCode::ERROR_9992);
        m_log(QStringLiteral("Erro: ") + QString::fromUtf8(e.what()));
        m_records.insertProductionRecord(box, box.serial, text, unit); // the request's record
        const double rejected = m_records.insertProductionRecord(box, box.serial, text, unit); // the turn's
        outcome.labelAnswer = rejectedAnswer(text);
        outcome.error = text;
        if (m_printsErrorLabels)
            journalErrorLabel(box, rejected, outcome, labels);
    }
}

// The error label of a rejected box, numbered by its production record and journalled in the box's
// unit. An error label that cannot be made changes nothing of the box.
void BoxPipeline::journalErrorLabel(const Box& box, double productionRecordId, BoxOutcome& outcome,
                                    JournalledLabels& labels) {
    TEtiqueta etq;
    etq.numeroCaixa = QString::number(qint64(productionRecordId));
    etq.portaImpressora = printerPort();
    etq.usaSpoolImpressora = true;
    etq.idLayoutImpressao =
        Q_LinhaProducao.isActive() && !Q_LinhaProducao.isEmpty()
            ? Q_LinhaProducao.fieldByName(QStringLiteral("id_layout_pre_etq_erro")).asFloat()
            : 0;
    etq.dataBaseName = QStringLiteral("data_base");
    etq.codigoEmpresa = GetCurrentCompany();
    etq.idIdioma = box.language != 0 ? box.language : 14;
    try {
        Transaction request(Query().session());
        const JournalledRequest journalled =
            journalLabelRequest(Query().session(), etq, 0, qint64(productionRecordId));
        request.commit();
        labels.take(journalled);
        labels.errorLabel = journalled.lastId;
        if (journalled.lastId > 0)
            outcome.labelPort = etq.portaImpressora;
    } catch (const std::exception& e) {
        if (DatabaseError::isUnavailability(e))
            throw;
        m_log(QStringLiteral("Erro na etiqueta de erro: ") + QString::fromUtf8(e.what()));
    }
}

// Once the box's unit is on disk, the printer's thread is woken for what it journalled. The error
// label is in its printer before the line hears of its box, after the labels queued ahead of it on
// that printer; a printer that is away does not hold the answer (the label goes when it is back),
// nor does a stop of the cycle.
void BoxPipeline::handOverLabels(const BoxOutcome& outcome, const JournalledLabels& labels) {
    for (const QString& problem : labels.problems)
        labelmessages::show(problem, 20, true);
    if (labels.noPrinter && !m_toldNoPrinter) {
        // Said once a cycle; each box's label is kept in the journal as not printed.
        m_toldNoPrinter = true;
        m_problem(QStringLiteral("A estação não tem impressora (PORTA_IMPRESSORA_1 dos parâmetros da balança): "
                                 "as etiquetas não são impressas."));
    }
    if (outcome.labelPort.isNull())
        return;
    LabelPrinter& printer = LabelPrinters::module().printer(printerPort());
    printer.wake();
    if (labels.errorLabel > 0)
        printer.waitForLabel(labels.errorLabel, m_stopRequested);
}

QString BoxPipeline::printerPort() const {
    return m_context.printerPort.trimmed();
}

// The box the link itself rejected, before the station's checks.
std::optional<Rejection> BoxPipeline::linkRejection(const ReadingSource::Reading& reading) {
    using Error = ReadingSource::ReadingError;
    switch (reading.error) {
    case Error::None:
        return std::nullopt;
    case Error::WrongLength: {
        Rejection rejection = Rejection::of(ErrorCode::ERROR_0019);
        rejection.text += QStringLiteral(": ") + reading.errorDetail;
        return rejection;
    }
    case Error::NoSerial:
        return Rejection::of(ErrorCode::ERROR_0001);
    case Error::PreLabelNotFound:
        return Rejection::of(ErrorCode::ERROR_0004);
    case Error::LineNotFound:
        return Rejection::of(ErrorCode::ERROR_0014);
    case Error::NoWeight:
        return Rejection::of(ErrorCode::ERROR_0002);
    case Error::NotRead:
        return Rejection::of(ErrorCode::ERROR_0023);
    case Error::TagUnreadable:
        return Rejection::of(ErrorCode::ERROR_9997);
    case Error::IdentifierUnreadable:
        return Rejection::of(ErrorCode::ERROR_9996);
    case Error::DatabaseUnavailable:
        break; // not a rejection of the link's: see databaseUnavailable()
    }
    return std::nullopt;
}

std::optional<Rejection> BoxPipeline::check(Box& box, BoxUnit& unit) {
    if (auto r = readCodes(box))
        return r;
    lockAgainstOtherStations(box, unit);
    if (auto r = checkPreLabelAndLine(box))
        return r;
    if (auto r = readWeightAndPieces(box))
        return r;
    if (auto r = findOrder(box, unit))
        return r;
    if (auto r = checkPiecesAndWeight(box))
        return r;
    if (auto r = checkTraceability(box))
        return r;
    return m_lots.place(box, unit);
}

// 1: the product code, a number written back without its leading zeros; 2: the serial.
std::optional<Rejection> BoxPipeline::readCodes(Box& box) const {
    box.productCode = QString::number(requireWholeNumber(box.reading.product, "código do produto"));
    if (box.productCode == u"0")
        return Rejection::of(ErrorCode::ERROR_0001);
    const QString& serial = box.reading.serial;
    const std::optional<qint64> number = wholeNumber(serial);
    box.serial = number ? QVariant(double(*number)) : QVariant();
    if (serial.isEmpty() || serial == u"0000000000")
        return Rejection::of(ErrorCode::ERROR_0001);
    return std::nullopt;
}

// On a server that other stations write to, the box's checks run inside its unit, and the rows they
// decide by are locked first (each statement after a lock sees what the station that held it
// committed): its pre-label, so that a pre-label read at two stations makes one box; and its
// product, so that the boxes of one product take turns from their item's count to its closing and
// from a lot's weight to the opening of the next lot. Every station locks the pre-label before the
// product, so no two stations wait on each other. The embedded file has one writer at a time.
void BoxPipeline::lockAgainstOtherStations(const Box& box, BoxUnit& unit) {
    if (!unit.shared())
        return;
    unit.begin();
    if (box.serial.isValid()) {
        m_lockPreLabel.paramByName(QStringLiteral("id_pre_etiqueta")).value = box.serial;
        m_lockPreLabel.open();
    }
    m_lockProduct.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
    m_lockProduct.open();
}

// 3: a box already recorded with this pre-label; 4: the pre-label exists, and its line becomes the
// box's line; 5: that line is active, automated, of a permitted company and the user's; 6: a
// pre-label picked as a sample whose sample was not collected (it replaces ERROR_0014).
std::optional<Rejection> BoxPipeline::checkPreLabelAndLine(Box& box) {
    m_boxAlreadyUsed.paramByName(QStringLiteral("id_pre_etiqueta")).value =
        box.serial.isValid() ? box.serial : QVariant(0.0);
    m_boxAlreadyUsed.open();
    if (!m_boxAlreadyUsed.isEmpty())
        return Rejection::of(ErrorCode::ERROR_0005);

    m_preLabel.paramByName(QStringLiteral("id_pre_etiqueta"))
        .setAsFloat(double(requireWholeNumber(box.reading.serial, "pré-etiqueta")));
    m_preLabel.open();
    if (m_preLabel.isEmpty())
        return Rejection::of(ErrorCode::ERROR_0004);
    box.lineId = int(m_preLabel.fieldByName(QStringLiteral("id_linha_producao")).asInteger());
    box.company = m_preLabel.fieldByName(QStringLiteral("codigo_empresa")).value();
    const bool uncollectedSample = m_preLabel.fieldByName(QStringLiteral("amostra")).asString() == u"S" &&
                                   m_preLabel.fieldByName(QStringLiteral("data_coleta_amostra")).isNull();

    Q_LinhaProducao.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(box.lineId);
    Q_LinhaProducao.open();
    if (uncollectedSample)
        return Rejection::of(ErrorCode::ERROR_0018);
    if (Q_LinhaProducao.isEmpty())
        return Rejection::of(ErrorCode::ERROR_0014);
    const Query& line = Q_LinhaProducao;
    m_printsErrorLabels = line.fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger() == 1;
    box.processType = line.fieldByName(QStringLiteral("tipo_processo")).asString();
    box.lineSwitchesPieceControlOff =
        line.fieldByName(QStringLiteral("DESATIVAR_CONTROLE_PC_PRODUZ")).asInteger() != 0;
    return std::nullopt;
}

// 7: the weight, in grams; 8: the piece count, which some links must always send.
std::optional<Rejection> BoxPipeline::readWeightAndPieces(Box& box) const {
    box.weight = requireDecimalNumber(box.reading.weight, "peso") / 1000.0;
    if (box.weight <= 0)
        return Rejection::of(ErrorCode::ERROR_0002);
    const QString& pieces = box.reading.pieces;
    if (m_traits.requiresPieces && (pieces.trimmed().isEmpty() || pieces == u"00"))
        return Rejection::of(ErrorCode::ERROR_0010);
    const std::optional<qint64> count = wholeNumber(pieces);
    box.pieces = count ? QVariant(double(*count)) : QVariant();
    return std::nullopt;
}

// 9: the item origin and stock location of the box's line, then its order and item.
std::optional<Rejection> BoxPipeline::findOrder(Box& box, BoxUnit& unit) {
    const QString& type = box.processType;
    if (type == u"D")
        box.origin = QStringLiteral("P");
    else if (type == u"E" || type == u"M" || type == u"I" || type == u"T")
        box.origin = type;
    const QVariant lineLocation =
        Q_LinhaProducao.fieldByName(QStringLiteral("codigo_almoxarifado_producao")).value();
    box.stockLocation =
        m_context.processStockLocation > 0 ? QVariant(m_context.processStockLocation) : lineLocation;
    if (auto rejection = m_orders.find(box, unit))
        return rejection;
    // Without a location of its own the box takes the one of its own order's product.
    if (sqlvalue::isNull(box.stockLocation))
        box.stockLocation = m_orders.orderStockLocation();
    return std::nullopt;
}

// 10 and 11: the item's piece limits; 12: the net weight, or the band of a standard-weight product.
std::optional<Rejection> BoxPipeline::checkPiecesAndWeight(Box& box) const {
    const qint64 pieces = requireWholeNumber(box.reading.pieces, "quantidade de peças");
    if (const std::optional<ErrorCode> error = checkPieces(pieces, box.pieceLimits))
        return Rejection::of(*error);
    const WeighedBox weighed = weighBox(box.weight, box.tare.total, box.weightLimits, box.standardWeight);
    box.weight = weighed.net;
    box.realStandard = weighed.realStandard;
    if (weighed.error)
        return Rejection::of(*weighed.error);
    return std::nullopt;
}

// 13: no more pieces than the raw material that entered the order still allows.
std::optional<Rejection> BoxPipeline::checkTraceability(const Box& box) {
    const QString code = box.productCode.trimmed();
    if (code.isEmpty() || !box.pieceControl)
        return std::nullopt;
    m_traceability.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(code);
    m_traceability.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).value = box.item;
    m_traceability.open();
    if (double(requireWholeNumber(box.reading.pieces, "quantidade de peças")) >
        m_traceability.fieldByName(QStringLiteral("QUANTIDADE_PC_RESTANTE")).asFloat())
        return Rejection::of(ErrorCode::ERROR_0017);
    return std::nullopt;
}

QString BoxPipeline::recordAccepted(Box& box, BoxUnit& unit) {
    const QString boxNumber = m_records.insertBoxRecord(box, unit);
    if (m_traits.closesCompletedItems)
        m_records.closeItemWhenComplete(box);
    m_records.insertProductionRecord(box, box.serial, QStringLiteral("Gerado Lote Entrada"), unit);
    m_log(QStringLiteral("Gerado Lote Producao Automatizada"));
    return boxNumber;
}

double BoxPipeline::recordRejected(const Box& box, const Rejection& rejection, BoxUnit& unit) {
    // A pre-label that does not exist is not named by the record.
    const QVariant preLabel = rejection.code == ErrorCode::ERROR_0004 ? QVariant() : box.serial;
    return m_records.insertProductionRecord(box, preLabel, rejection.text, unit);
}

// An unexpected failure: nothing of the box is half-written (its unit was rolled back), one
// production record keeps the reading, and the line still hears about its box.
BoxOutcome BoxPipeline::recordFailure(const Box& box, const std::optional<Rejection>& rejection,
                                      const QString& reason) {
    m_log(QStringLiteral("Erro: ") + reason);
    try {
        BoxUnit unit(Query().session());
        m_records.insertProductionRecord(box, box.serial, rejection ? rejection->text : QString(), unit);
        unit.commit();
    } catch (const std::exception& e) {
        if (DatabaseError::isUnavailability(e))
            m_pending.push_back({box, rejection ? rejection->text : QString()}); // written as the cycle ends
        else
            m_log(QStringLiteral("Erro ao gravar o registro da falha: ") + QString::fromUtf8(e.what()));
    }
    BoxOutcome outcome;
    outcome.error = errorText(ErrorCode::ERROR_9999);
    outcome.answer = rejectedAnswer(outcome.error);
    outcome.failed = true;
    outcome.failure = reason;
    return outcome;
}

BoxOutcome BoxPipeline::databaseUnavailable(const Box& box, const std::optional<Rejection>& rejection,
                                            const QString& reason) {
    m_log(QStringLiteral("Erro: ") + reason);
    m_pending.push_back({box, rejection ? rejection->text : QString()});
    if (m_database)
        m_database->down(reason);
    BoxOutcome outcome;
    outcome.error = errorText(ErrorCode::ERROR_9999);
    outcome.answer = rejectedAnswer(outcome.error);
    outcome.failure = reason;
    return outcome;
}

void BoxPipeline::databaseAnswered() {
    if (m_database)
        m_database->up();
}

bool BoxPipeline::writePendingFailures() {
    while (!m_pending.empty()) {
        const PendingFailure& pending = m_pending.front();
        try {
            BoxUnit unit(Query().session());
            m_records.insertProductionRecord(pending.box, pending.box.serial, pending.message, unit);
            unit.commit();
        } catch (const std::exception& e) {
            if (DatabaseError::isUnavailability(e)) {
                if (m_database)
                    m_database->down(QString::fromUtf8(e.what()));
                return false;
            }
            // Not a matter of waiting: the record is given up, and said.
            m_log(QStringLiteral("Erro ao gravar o registro da falha: ") + QString::fromUtf8(e.what()));
        }
        m_pending.erase(m_pending.begin());
        databaseAnswered();
    }
    return true;
}
