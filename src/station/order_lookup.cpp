/*
 * Finds the production order and item of a box and fills the box with what they prescribe: lot,
 * limits, dates, expiry, tare and piece control. find() takes the steps in a fixed order, since
 * the later ones read the query results and box fields left by the earlier ones, and it returns
 * either a rejection or nothing when the box may go on. The queries are members whose results
 * outlast the call. That is how a reprocess still finds the previous box's order, and how the
 * order's stock location can be asked for afterwards.
 */
#include "order_lookup.h"

#include "box_unit.h"
#include "cycle_context.h"
#include "cycle_queries.h"
#include "query_helpers.h"
#include "traceability_query.h"

// The statements have query objects of their own, so that opening one leaves the results of the
// others readable. loadTare(), for one, reads the order, item and tare results side by side.
OrderLookup::OrderLookup(const CycleContext& context, Query& plantParameters)
    : m_context(context), Q_Parametros(plantParameters),
      Q_OrdemProducaoDefault(cyclesql::Q_OrdemProducaoDefault()),
      Q_Prioridade_OP(cyclesql::Q_Prioridade_OP()), Q_OrdemProducao(cyclesql::Q_OrdemProducao()),
      Q_DetalhesProduto(cyclesql::Q_DetalhesProduto()), Q_Tara(cyclesql::Q_Tara()),
      m_itemState(cyclesql::itemState()), m_closedItemOfProduct(cyclesql::closedItemOfProduct()),
      m_pieceControlDestination(cyclesql::Q_DestinoPecas()) {}

// Reads whatever order is open at present, so it belongs to the box last searched and changes with
// the next search.
QVariant OrderLookup::orderStockLocation() const {
    return Q_OrdemProducao.fieldByName(QStringLiteral("codigo_almoxarifado")).value();
}

// An empty result means the box is accepted. A rejection can come after part of the box has been
// filled, so the remaining fields of a rejected box must not be taken as set by this call.
std::optional<Rejection> OrderLookup::find(Box& box, BoxUnit& unit) {
    // The plant's parameters are read again for every box: the production day depends on the
    // server's time of day.
    Q_Parametros.paramByName(QStringLiteral("codigo_empresa")).value = m_context.company;
    Q_Parametros.open();
    // Worked out once and passed to both the order search and the dates, so the two agree even if
    // the day changes during the lookup.
    const QDate day = productionDay(GetServerDateTime().date(),
                                    Q_Parametros.fieldByName(QStringLiteral("hora_inicio_dia")).asString(),
                                    Q_Parametros.fieldByName(QStringLiteral("hora_transacao")).asString());

    // A reprocess keeps the previous box's order.
    if (box.processType != u"RE")
        searchOrder(box, day, unit);
    // Null and 0 both mean no order. For a reprocess this reads the result still open from the box
    // before.
    const QVariant order = Q_OrdemProducao.fieldByName(QStringLiteral("ID_TABELA_PCP")).value();
    if (sqlvalue::isNull(order) || order.toDouble() == 0)
        return missingOrder(box);

    Query& item = Q_DetalhesProduto;
    item.paramByName(QStringLiteral("ordem_producao")).value = order;
    item.paramByName(QStringLiteral("id_item_tabela_pcp")).value =
        Q_OrdemProducao.fieldByName(QStringLiteral("id_item_tabela_pcp")).value();
    item.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
    item.paramByName(QStringLiteral("origem")).setAsString(box.origin);
    item.open();
    // Set before the item's row is checked, so a box rejected just below still carries its order
    // and number. The item id is taken from the bound parameter because the row may be missing.
    box.order = order;
    box.item = item.paramByName(QStringLiteral("id_item_tabela_pcp")).value;
    box.orderNumber = QString::number(order.toLongLong());
    // Without the item's row (a product of another origin) the box has no order to go to, rather
    // than taking the limits of the box before it.
    if (item.isEmpty())
        return Rejection::of(ErrorCode::ERROR_0006);

    m_itemState.paramByName(QStringLiteral("id_item_tabela_pcp"))
        .setAsFloat(double(item.fieldByName(QStringLiteral("id_item_tabela_pcp")).asInteger()));
    m_itemState.open();
    // Also catches a reprocess, which did not go through the order search that leaves completed
    // items out.
    if (m_itemState.fieldByName(QStringLiteral("situacao")).asString() == u"C")
        return Rejection::of(ErrorCode::ERROR_0016);
    box.process = m_itemState.fieldByName(QStringLiteral("id_processo")).asFloat();
    box.language = item.fieldByName(QStringLiteral("id_idioma")).asFloat();
    box.productKey = item.fieldByName(QStringLiteral("sequencial_produto")).asFloat();
    box.salesOrder = item.fieldByName(QStringLiteral("id_ordem_venda")).value();

    // Otherwise the box keeps the lot parameter and number it came with.
    if (box.processType != u"RE" && box.processType != u"T" &&
        !item.fieldByName(QStringLiteral("id_parametro_lote")).isNull()) {
        box.lotParameter = item.fieldByName(QStringLiteral("id_parametro_lote")).asFloat();
        box.lotNumber = item.fieldByName(QStringLiteral("numero_lote")).asString();
    }
    // The arguments run gross weight, minimum, maximum; swapping the last two would compile
    // without complaint.
    box.weightLimits = itemWeightLimits(item.fieldByName(QStringLiteral("peso_bruto")).asFloat(),
                                        item.fieldByName(QStringLiteral("limite_minimo_peso")).asFloat(),
                                        item.fieldByName(QStringLiteral("limite_maximo_peso")).asFloat());
    box.pieceLimits = {item.fieldByName(QStringLiteral("qtd_minima_pecas")).asFloat(),
                       item.fieldByName(QStringLiteral("qtd_maxima_pecas")).asFloat()};
    // Filled by position: whether a standard weight applies, the standard itself, then the
    // variation below and above it. Both item fields must agree before the standard applies.
    box.standardWeight = {item.fieldByName(QStringLiteral("permite_peso_padrao")).asInteger() == 1 &&
                              item.fieldByName(QStringLiteral("tipo_peso_padrao")).asString() == u"V",
                          item.fieldByName(QStringLiteral("peso_liquido")).asFloat(),
                          item.fieldByName(QStringLiteral("variacao_peso_padrao_minimo")).asFloat(),
                          item.fieldByName(QStringLiteral("variacao_peso_padrao_maximo")).asFloat()};
    // The dates come before the expiry, which is counted from the production date.
    setDates(box, day);
    setExpiry(box);
    box.sex = item.fieldByName(QStringLiteral("sexo")).asString();
    loadTare(box);
    // Needs box.salesOrder, which was taken from the item above.
    box.pieceControl = pieceControlInForce(box);
    return std::nullopt;
}

// The candidates are the plant's default order and the orders programmed for the day, or, when
// there is none of those or the line is an industrialisation line, the line's active orders by
// priority. They reach the order query through key 9 of the key table.
void OrderLookup::searchOrder(const Box& box, const QDate& day, BoxUnit& unit) {
    const double process = sqlvalue::isNull(m_context.process) ? 0 : m_context.process.toDouble();
    Query& defaults = Q_OrdemProducaoDefault;
    defaults.paramByName(QStringLiteral("codigo_empresa")).value = m_context.company;
    defaults.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
    defaults.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(box.lineId);
    defaults.paramByName(QStringLiteral("id_processo")).setAsFloat(process);
    defaults.paramByName(QStringLiteral("data")).setAsDateTime(QDateTime(day, QTime(0, 0)));
    defaults.open();

    Query* candidates = &defaults;
    // A row without an order id is no candidate, so both tests are needed.
    const bool defaultHasOrder =
        !defaults.isEmpty() && !defaults.fieldByName(QStringLiteral("id_tabela_pcp")).isNull();
    // The priority list takes the place of the defaults, and the two are not merged. Type "I" goes
    // this way even when the defaults hold an order.
    if (!defaultHasOrder || box.processType == u"I") {
        Q_Prioridade_OP.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
        Q_Prioridade_OP.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(box.lineId);
        Q_Prioridade_OP.paramByName(QStringLiteral("id_processo")).setAsFloat(process);
        Q_Prioridade_OP.open();
        candidates = &Q_Prioridade_OP;
    }

    // Begun before the key table is written, so that the candidates and the query that reads them
    // fall within the box's unit.
    unit.begin();
    // Candidates of an earlier box would otherwise still be under this key and could win the
    // search.
    ClearInClause(9);
    for (candidates->first(); !candidates->eof(); candidates->next())
        AddInClauseValue(9, candidates->fieldByName(QStringLiteral("id_tabela_pcp")).asFloat());

    Q_OrdemProducao.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
    // Opened even when there were no candidates, so that the previous box's order does not survive
    // and pass for this one's.
    Q_OrdemProducao.open();
}

// The order search leaves out completed items, so the box of an item that has just reached its
// quantity finds no order; the operator is told the item is done rather than that there is no order.
Rejection OrderLookup::missingOrder(const Box& box) {
    // No order is known at this point, so completed items are looked for by product and line. One
    // such item is enough for ERROR_0016.
    m_closedItemOfProduct.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
    m_closedItemOfProduct.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(box.lineId);
    m_closedItemOfProduct.open();
    return Rejection::of(m_closedItemOfProduct.fieldByName(QStringLiteral("n")).asInteger() > 0
                             ? ErrorCode::ERROR_0016
                             : ErrorCode::ERROR_0006);
}

void OrderLookup::setDates(Box& box, const QDate& day) {
    const Query& item = Q_DetalhesProduto;
    const QVariant itemDay = item.fieldByName(QStringLiteral("data_producao")).value();
    // The item's own production date wins over the plant's day, which is taken at midnight.
    box.dates.production =
        sqlvalue::isNull(itemDay) ? QDateTime(day, QTime(0, 0)) : sqlvalue::toDateTime(itemDay);
    const QVariant slaughter = item.fieldByName(QStringLiteral("data_abate")).value();
    // Stays null when the item has no slaughter date, while dates.slaughter below is filled with
    // the server's time. Later steps can thus tell a date of the item from a substitute.
    box.itemSlaughter = sqlvalue::isNull(slaughter) ? QVariant() : QVariant(sqlvalue::toDateTime(slaughter));
    box.dates.slaughter = sqlvalue::isNull(slaughter) ? QVariant(GetServerDateTime())
                                                      : QVariant(sqlvalue::toDateTime(slaughter));
    const QVariant labelDate = item.fieldByName(QStringLiteral("data_etiqueta")).value();
    // The label date comes first, then the item's production date, then the production date set
    // above.
    box.dates.printed = !sqlvalue::isNull(labelDate) ? QVariant(sqlvalue::toDateTime(labelDate))
                        : !sqlvalue::isNull(itemDay) ? QVariant(sqlvalue::toDateTime(itemDay))
                                                     : box.dates.production;
}

void OrderLookup::setExpiry(Box& box) {
    const Query& item = Q_DetalhesProduto;
    const QDateTime production = sqlvalue::toDateTime(box.dates.production);
    const double shelfDays = item.fieldByName(QStringLiteral("dias_validade")).asFloat();
    // A reprocess or a box of origin "T" counts from the item's shelf days alone, ignoring the
    // item's expiry date and the product record. With 0 days it expires on the production date.
    if (box.processType == u"RE" || box.origin == u"T") {
        box.dates.expiry = production.addDays(qint64(shelfDays));
        return;
    }
    const QVariant fromItem = item.fieldByName(QStringLiteral("data_validade")).value();
    // The item's fixed date wins, then its shelf days, then those of the product record. An item
    // with no date and 45 days expires 45 days after production; with 0 days the product's figure
    // is used, and without that the expiry is null.
    if (!sqlvalue::isNull(fromItem)) {
        box.dates.expiry = sqlvalue::toDateTime(fromItem);
    } else if (shelfDays > 0) {
        box.dates.expiry = production.addDays(qint64(shelfDays));
    } else {
        const QVariant productDays =
            LookupValue(QStringLiteral("VELDA_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                        QStringLiteral("CODIGO_PRODUTO"), QString(), box.productCode);
        box.dates.expiry = sqlvalue::isNull(productDays)
                               ? QVariant()
                               : QVariant(production.addDays(productDays.toLongLong()));
    }
}

void OrderLookup::loadTare(Box& box) {
    Query& tare = Q_Tara;
    // Bound as it stands in the box, because the tare query takes the piece count into account.
    tare.paramByName(QStringLiteral("p_qtd_pc")).value = box.pieces;
    tare.paramByName(QStringLiteral("codigo_produto")).value =
        Q_DetalhesProduto.fieldByName(QStringLiteral("CODIGO_PRODUTO")).value();
    tare.paramByName(QStringLiteral("id_item_tabela_pcp")).value =
        Q_OrdemProducao.fieldByName(QStringLiteral("id_item_tabela_pcp")).value();
    tare.open();
    const Query& item = Q_DetalhesProduto;
    TareInputs in;
    in.plasticPackaging = tare.fieldByName(QStringLiteral("utiliza_embalagem_plastica")).asFloat() == 1;
    in.packaging = tare.fieldByName(QStringLiteral("PESO_EMBALAGEM")).asFloat();
    in.plasticPackagingWeight = tare.fieldByName(QStringLiteral("peso_embalagem_plastica")).asFloat();
    in.packageTare = tare.fieldByName(QStringLiteral("tara_embalagem")).asFloat();
    in.programmedTare = tare.fieldByName(QStringLiteral("tara_embalagem_prg")).asFloat();
    in.totalTare = tare.fieldByName(QStringLiteral("TARA_TOTAL")).asFloat();
    in.carcass = item.fieldByName(QStringLiteral("tipo_classificacao")).asString() == u"CCO";
    // The trolley and hanger weights are filled in for type "CCO" alone, and the carcass flag
    // tells computeTare() which case it has. The product's and the plant's figures are both handed
    // over, and no choice between them is made here.
    if (in.carcass) {
        in.productTrolley = item.fieldByName(QStringLiteral("tara_carretilha")).asFloat();
        in.plantTrolley = Q_Parametros.fieldByName(QStringLiteral("tara_carretilha")).asFloat();
        in.usesHanger = item.fieldByName(QStringLiteral("utiliza_gancheira")).asInteger() == 1;
        in.productHanger = item.fieldByName(QStringLiteral("tara_gancheira")).asFloat();
        in.plantHanger = Q_Parametros.fieldByName(QStringLiteral("tara_gancheira")).asFloat();
    }
    box.tare = computeTare(in);
}

// Pieces are held to the raw material that entered the order when the slaughter destination asks
// for it and the box's line does not switch it off. A destination that cannot be read leaves the
// control off, and the reason goes to the log.
bool OrderLookup::pieceControlInForce(const Box& box) {
    // Orders of another operation are settled without reading the destination.
    if (Q_OrdemProducao.fieldByName(QStringLiteral("OPERACAO")).asString() != u"P")
        return false;
    try {
        // Nested, so that a failed read does not take the box's unit with it on a server.
        Transaction attempt(m_pieceControlDestination.session());
        Query& destination = m_pieceControlDestination;
        destination.paramByName(QStringLiteral("ID_ORDEM_VENDA")).value = box.salesOrder;
        destination.open();
        // Reached after a successful read. If open() throws, the commit is skipped and the handler
        // below answers.
        attempt.commit();
        // The destination must exist and ask for the control with 1, and the line must not switch
        // it off.
        return !destination.isEmpty() &&
               destination.fieldByName(QStringLiteral("UTILIZA_CONTROLE_PECA")).asInteger() == 1 &&
               !box.lineSwitchesPieceControlOff;
    } catch (const std::exception& e) {
        // Reporting is optional: without a handler the box goes on in the same way, with the
        // control off.
        if (problem)
            problem(QStringLiteral("Controle de peças desligado para esta caixa: o destino de abate não pôde "
                                   "ser lido (%1)")
                        .arg(QString::fromUtf8(e.what())));
        return false;
    }
}
