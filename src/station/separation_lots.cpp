// Separation lots and sampling, in the order a box meets them: the destination, the current lot,
// the order control, the lot decision, the pre-label's values, the samples.
#include "separation_lots.h"

#include "box_unit.h"
#include "day_count.h"
#include "lot_queries.h"
#include "query_helpers.h"

#include <cmath>

namespace {

// Whole numbers for the spread samples: halves go to the even number.
double roundHalfEven(double value) {
    return std::nearbyint(value);
}

} // namespace

SeparationLots::SeparationLots()
    : Q_DestinoOP(lotsql::Q_DestinoOP()), Q_LoteSeparacao(lotsql::Q_LoteSeparacao()),
      Q_LoteSeparacaoById(lotsql::Q_LoteSeparacaoById()),
      Q_PreEtiquetaQtdAmostra(lotsql::Q_PreEtiquetaQtdAmostra()),
      Q_PreEtiqueta(lotsql::Q_PreEtiqueta(lotsql::PreLabelFilter::ProductAndOrder)),
      Q_PreEtiquetaDaCaixa(lotsql::Q_PreEtiqueta(lotsql::PreLabelFilter::PreLabel)),
      Q_BuscaOPAtiva(lotsql::Q_BuscaOPAtiva()), Q_InsereLoteSeparacao(lotsql::Q_InsereLoteSeparacao()),
      Q_AlteraPreEtiqueta(lotsql::Q_AlteraPreEtiqueta()), m_keepLot(lotsql::keepLot()),
      m_closeLot(lotsql::closeLot()), m_lockLotSequences(lotsql::lockLotSequences()),
      m_lastSequenceOfDay(lotsql::lastLotSequenceOfDay()) {}

std::optional<Rejection> SeparationLots::place(const Box& box, BoxUnit& unit) {
    const QVariant order = box.order;
    const double product = box.productKey;
    const double weight = box.weight;
    const QDateTime day(sqlvalue::toDateTime(box.dates.production).date(), QTime(0, 0));

    // 1: the destination of the item's sales order decides.
    Query& destination = Q_DestinoOP;
    destination.paramByName(QStringLiteral("id_tabela_pcp")).value = order;
    destination.paramByName(QStringLiteral("sequencial_produto")).setAsFloat(product);
    destination.open();
    if (destination.isEmpty() ||
        destination.fieldByName(QStringLiteral("UTILIZA_SEPARACAO_LOTE")).asInteger() != 1)
        return std::nullopt;
    const auto dest = [&destination](const char* column) {
        return destination.fieldByName(QLatin1String(column)).asFloat();
    };
    const double toProduce = dest("QUANTIDADE_PRODUZIR");

    // 2: the current lot of the product and day, its samples, and its pre-labels of this order.
    Query& lot = Q_LoteSeparacao;
    lot.paramByName(QStringLiteral("sequencial_produto")).setAsFloat(product);
    lot.paramByName(QStringLiteral("data_producao")).setAsDateTime(day);
    lot.open();
    const bool hasLot = !lot.isEmpty();
    const double lotId = hasLot ? lot.fieldByName(QStringLiteral("ID_LOTE_SEPARACAO")).asFloat() : 0;
    Q_PreEtiquetaQtdAmostra.paramByName(QStringLiteral("id_lote_separacao")).setAsFloat(lotId);
    Q_PreEtiquetaQtdAmostra.open();
    const qint64 samplesTaken =
        Q_PreEtiquetaQtdAmostra.fieldByName(QStringLiteral("QTD_AMOSTRAS")).asInteger();
    Query& labels = Q_PreEtiqueta;
    labels.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(product);
    labels.paramByName(QStringLiteral("ID_TABELA_PCP")).value = order;
    labels.paramByName(QStringLiteral("DATA_PRODUCAO")).setAsDateTime(day);
    labels.open();
    const double lotNet = labels.fieldByName(QStringLiteral("TOTAL_PESO_LIQUIDO")).asFloat();
    const double lastSequence = labels.fieldByName(QStringLiteral("ULTIMA_SEQUENCIA")).asFloat();
    const double automaticSamples = labels.fieldByName(QStringLiteral("TOTAL_AMOSTRA_AUTOMATICA")).asFloat();
    const double average = labels.fieldByName(QStringLiteral("MEDIA_PESO_LIQUIDO")).asFloat();
    const QVariant newestLabel = labels.fieldByName(QStringLiteral("DATA_CRIACAO")).value();

    // 3: an order held to its programmed weight, and finished before the next one starts.
    if (dest("CONTROLE_LOTE_POR_OP") == 1) {
        std::optional<Rejection> rejection;
        if (hasLot && lotNet + weight > toProduce) {
            rejection = Rejection::of(ErrorCode::ERROR_0021);
        } else {
            Query& active = Q_BuscaOPAtiva;
            active.paramByName(QStringLiteral("sequencial_produto")).setAsFloat(product);
            active.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(box.lineId);
            active.paramByName(QStringLiteral("id_destino_abate")).value =
                destination.fieldByName(QStringLiteral("ID_DESTINO_ABATE")).value();
            active.paramByName(QStringLiteral("data_producao")).setAsDateTime(day);
            active.open();
            for (active.first(); !active.eof(); active.next()) {
                const bool own =
                    active.fieldByName(QStringLiteral("ID_TABELA_PCP")).asFloat() == order.toDouble();
                if (own && active.fieldByName(QStringLiteral("RESTANTE")).asFloat() - weight < 0)
                    rejection = Rejection::of(ErrorCode::ERROR_0021);
            }
            if (!rejection) {
                // Every other open order is visited: the message names the last one still missing weight.
                for (active.first(); !active.eof(); active.next()) {
                    const double remaining = active.fieldByName(QStringLiteral("RESTANTE")).asFloat();
                    if (active.fieldByName(QStringLiteral("ID_TABELA_PCP")).asFloat() != order.toDouble() &&
                        remaining - average > 0 &&
                        active.fieldByName(QStringLiteral("PESO_LIQUIDO")).asFloat() > 0)
                        rejection = Rejection::orderToFinishFirst(
                            active.fieldByName(QStringLiteral("ID_TABELA_PCP")).asString(), remaining);
                }
            }
        }
        if (rejection)
            return rejection;
    }

    // 4: keep the current lot, or close it and open the next one.
    unit.begin();
    const double limit = lot.fieldByName(QStringLiteral("PESO_LIMITE_LOTE")).asFloat();
    const double totalSamples = lot.fieldByName(QStringLiteral("TOTAL_AMOSTRAS")).asFloat();
    bool keep = false;
    if (hasLot) {
        const bool full = lotNet + weight > limit && samplesTaken == qint64(totalSamples);
        if (!full) {
            const double elapsed =
                daycount::fromDateTime(GetServerDateTime()) -
                (sqlvalue::isNull(newestLabel) ? daycount::fromDateTime(GetServerDateTime())
                                               : daycount::fromDateTime(sqlvalue::toDateTime(newestLabel)));
            keep = elapsed <= dest("TEMPO_PARADA_LOTE");
        }
    }
    double boxLot = 0, boxSequence = 0, samplesSoFar = 0, lotProduced = 0, boxLimit = 0, boxTotalSamples = 0;
    if (keep) {
        Query& update = m_keepLot;
        update.paramByName(QStringLiteral("id_lote_separacao")).setAsFloat(lotId);
        update.paramByName(QStringLiteral("peso")).setAsFloat(weight);
        update.paramByName(QStringLiteral("situacao"))
            .setAsString(limit < lotNet + weight + average ? QStringLiteral("F") : QStringLiteral("A"));
        update.execSQL();
        boxLot = lotId;
        boxSequence = lastSequence + 1;
        samplesSoFar = automaticSamples;
        lotProduced = lot.fieldByName(QStringLiteral("PESO_PRODUZIDO")).asFloat(); // without this box
        boxLimit = limit;
        boxTotalSamples = totalSamples;
    } else {
        if (hasLot) {
            Query& close = m_closeLot;
            close.paramByName(QStringLiteral("id_lote_separacao")).setAsFloat(lotId);
            close.execSQL();
        }
        // The day's lot numbers run across products: on a shared server the stations that open a
        // lot take turns from reading the last number to writing the next (after the product's
        // lock, which every station takes first).
        if (unit.shared())
            m_lockLotSequences.open();
        Query& last = m_lastSequenceOfDay;
        last.paramByName(QStringLiteral("data_lote")).setAsDateTime(day);
        last.open();
        const double sequence = last.fieldByName(QStringLiteral("ultima")).asFloat() + 1;
        boxLot = NextSequenceValue(QStringLiteral("VELDA_PCP.SQ_LOTE_SEPARACAO"));
        boxLimit = dest("CONTROLE_LOTE_POR_OP") == 1 ? toProduce : dest("QTDE_MAXIMA_KG_LOTE");
        boxTotalSamples = dest("COLETA_PRIMEIRA_CAIXA_LOTE") + dest("COLETA_ULTIMA_CAIXA_LOTE") +
                          dest("QTDE_CAIXA_COLETA_LOTE");
        Query& insert = Q_InsereLoteSeparacao;
        insert.paramByName(QStringLiteral("id_lote_separacao")).setAsFloat(boxLot);
        insert.paramByName(QStringLiteral("codigo_empresa")).value = box.company;
        insert.paramByName(QStringLiteral("data_lote")).setAsDateTime(day);
        insert.paramByName(QStringLiteral("sequencial_produto")).setAsFloat(product);
        insert.paramByName(QStringLiteral("sequencia_lote")).setAsFloat(sequence);
        insert.paramByName(QStringLiteral("peso_limite_lote")).setAsFloat(boxLimit);
        insert.paramByName(QStringLiteral("peso_produzido")).setAsFloat(weight);
        insert.paramByName(QStringLiteral("total_amostras")).setAsFloat(boxTotalSamples);
        insert.paramByName(QStringLiteral("situacao")).setAsString(QStringLiteral("A"));
        insert.execSQL();
        boxSequence = 1;
        samplesSoFar = 0;
        lotProduced = weight;
        Q_LoteSeparacaoById.paramByName(QStringLiteral("id_lote_separacao")).setAsFloat(boxLot);
        Q_LoteSeparacaoById.open();
    }

    // 5: what the pre-label gets; its earlier sample marks stay.
    Query& change = Q_AlteraPreEtiqueta;
    for (Param& p : change.params())
        p.clear();
    Query& own = Q_PreEtiquetaDaCaixa;
    own.paramByName(QStringLiteral("ID_PRE_ETIQUETA")).value = box.serial;
    own.paramByName(QStringLiteral("DATA_PRODUCAO")).setAsDateTime(day);
    own.open();
    change.paramByName(QStringLiteral("amostra_automatica")).value =
        own.fieldByName(QStringLiteral("AMOSTRA_AUTOMATICA")).value();
    change.paramByName(QStringLiteral("data_separacao_amostra")).value =
        own.fieldByName(QStringLiteral("DATA_SEPARACAO_AMOSTRA")).value();
    change.paramByName(QStringLiteral("user_separacao_amostra")).value =
        own.fieldByName(QStringLiteral("USER_SEPARACAO_AMOSTRA")).value();
    change.paramByName(QStringLiteral("peso_liquido")).setAsFloat(weight);
    change.paramByName(QStringLiteral("tara")).setAsFloat(box.tare.total);
    change.paramByName(QStringLiteral("pecas")).value = box.pieces;
    change.paramByName(QStringLiteral("id_lote_separacao")).setAsFloat(boxLot);
    change.paramByName(QStringLiteral("data_criacao")).setAsDateTime(GetServerDateTime());
    change.paramByName(QStringLiteral("sequencia_etiqueta")).setAsFloat(boxSequence);
    change.paramByName(QStringLiteral("id_tabela_pcp")).value = order;
    change.paramByName(QStringLiteral("amostra")).setAsString(QStringLiteral("N"));

    // 6: the first box, the last box, and boxes spread over the lot's weight are samples.
    std::optional<Rejection> rejection;
    if (dest("UTILIZA_COLETA_LOTE") == 1) {
        const double first = dest("COLETA_PRIMEIRA_CAIXA_LOTE");
        const double last = dest("COLETA_ULTIMA_CAIXA_LOTE");
        bool sample =
            (first == 1 && boxSequence == 1) ||
            (last == 1 && (lotProduced + average == boxLimit || lotProduced + average >= toProduce));
        if (!sample) {
            if (dest("COLETA_ALEATORIA_CAIXA_LOTE") != 1) {
                rejection = Rejection::of(ErrorCode::ERROR_0018);
            } else {
                const double n = first + last + dest("QTDE_CAIXA_COLETA_LOTE") - 1;
                if (n > 0) { // without spread samples to place there is no step
                    double step = roundHalfEven(boxLimit / n);
                    const double k = samplesSoFar - first + 1;
                    if (k > 1)
                        step *= k;
                    sample = roundHalfEven(lotProduced) >= step;
                }
            }
        }
        if (sample) {
            change.paramByName(QStringLiteral("amostra")).setAsString(QStringLiteral("S"));
            change.paramByName(QStringLiteral("amostra_automatica")).setAsFloat(1);
            change.paramByName(QStringLiteral("data_separacao_amostra")).setAsDateTime(GetServerDateTime());
            change.paramByName(QStringLiteral("user_separacao_amostra")).setAsString(GetCurrentUser());
            rejection = Rejection::of(ErrorCode::ERROR_0020);
        }
    }

    // 7 and 8: whether this is the lot's last pre-label, and the pre-label's update.
    const bool lastOfLot = samplesTaken == qint64(boxTotalSamples) || lotProduced + average >= toProduce;
    change.paramByName(QStringLiteral("ultima_etiqueta_lote")).setAsFloat(lastOfLot ? 1 : 0);
    change.paramByName(QStringLiteral("id_pre_etiqueta")).value = box.serial;
    change.execSQL();
    return rejection;
}
