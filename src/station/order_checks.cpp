// The order and item of a box, its dates and tare, the weight checks and the item's completion.
#include "reading_thread.h"

#include "cycle_queries.h"
#include "database_error.h"
#include "error_codes.h"
#include "number_text.h"
#include "query_helpers.h"
#include "station_controller.h"
#include "traceability_query.h"

// The production day: the server's date, or the day before while the plant's day has not begun.
QDate TThreadLeitura::productionDay() {
    // An open result is reused here. BuscaOrdemProducao() opens the parameters itself before it
    // asks for the day, so that call works on the result just read.
    if (!Q_Parametros.isActive()) {
        Q_Parametros.paramByName(QStringLiteral("codigo_empresa")).value =
            m_window.lineValue(QStringLiteral("codigo_empresa"));
        Q_Parametros.open();
    }
    QDate day = GetServerDateTime().date();
    const QString dayStart = Q_Parametros.fieldByName(QStringLiteral("hora_inicio_dia")).asString();
    const QString now = Q_Parametros.fieldByName(QStringLiteral("hora_transacao")).asString();
    // The times are compared as text, which follows the clock as long as both have the same
    // zero-padded form. With a start of "05:00", a box at "02:30" belongs to the day before and
    // one at "05:00" to the new day. An empty start switches the shift off.
    if (!dayStart.isEmpty() && now < dayStart)
        day = day.addDays(-1);
    return day;
}

// Leaves the order found in Q_OrdemProducao, where the later steps read it, and reports a failed
// search through vERRO. A reprocess returns before any query is touched, so the previous result
// stays open for it.
void TThreadLeitura::BuscaOrdemProducao(const QString& productCode) {
    if (Operacao == u"RE")
        return; // a reprocess keeps the previous box's order
    Q_Parametros.paramByName(QStringLiteral("codigo_empresa")).value =
        m_window.lineValue(QStringLiteral("codigo_empresa"));
    Q_Parametros.open();
    const QVariant process = m_window.Q_Processo.valueAt(0, QStringLiteral("id_processo"));
    const double processId = sqlvalue::isNull(process) ? 0 : process.toDouble();

    Query& defaults = Q_OrdemProducaoDefault;
    defaults.paramByName(QStringLiteral("codigo_empresa")).value =
        m_window.lineValue(QStringLiteral("codigo_empresa"));
    defaults.paramByName(QStringLiteral("codigo_produto"))
        .setAsString(productCode.isEmpty() ? QStringLiteral("0") : productCode);
    defaults.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
    defaults.paramByName(QStringLiteral("id_processo")).setAsFloat(processId);
    // The programme is searched by production day, so a box weighed after midnight but before the
    // plant's start still finds the orders of the day before.
    defaults.paramByName(QStringLiteral("data")).setAsDateTime(QDateTime(productionDay(), QTime(0, 0)));
    defaults.open();

    Query* candidates = &defaults;
    // A row whose order is null does not count as a candidate, so a non-empty result is not
    // enough.
    const bool defaultHasOrder =
        !defaults.isEmpty() && !defaults.fieldByName(QStringLiteral("id_tabela_pcp")).isNull();
    // The priority list replaces the default candidates and is not added to them. On a line of
    // type "I" that happens even when a default order exists.
    if (!defaultHasOrder || Q_LinhaProducao.fieldByName(QStringLiteral("tipo_processo")).asString() == u"I") {
        Q_Prioridade_OP.paramByName(QStringLiteral("codigo_produto")).setAsString(productCode);
        Q_Prioridade_OP.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
        Q_Prioridade_OP.paramByName(QStringLiteral("id_processo")).setAsFloat(processId);
        Q_Prioridade_OP.open();
        candidates = &Q_Prioridade_OP;
    }

    // The candidates go to the order query through key 9 of the key table.
    beginUnit();
    // Emptied before it is filled, or the orders of an earlier box would remain among the
    // candidates.
    ClearInClause(9);
    for (candidates->first(); !candidates->eof(); candidates->next())
        AddInClauseValue(9, candidates->fieldByName(QStringLiteral("id_tabela_pcp")).asFloat());

    // The product is the one parameter bound here, and the candidates arrive through the key
    // table. The query must therefore be opened after the loop above has written them.
    Q_OrdemProducao.paramByName(QStringLiteral("codigo_produto")).setAsString(productCode);
    Q_OrdemProducao.open();
    const QVariant order = Q_OrdemProducao.fieldByName(QStringLiteral("ID_TABELA_PCP")).value();
    // Null and 0 both mean that no order was found. BuscaDetalhesProduto() repeats this test and
    // replaces the message with the more exact one from missingOrderError().
    if (sqlvalue::isNull(order) || order.toDouble() == 0)
        vERRO = errorText(ErrorCode::ERROR_0006);
}

// The order search leaves out completed items, so the box of an item that has just reached its
// quantity finds no order; the operator is told the item is done rather than that there is no order.
QString TThreadLeitura::missingOrderError(const QString& productCode) {
    // Q_Aux is shared by several methods that each set their own statement, so its fields must be
    // read before another of them is called.
    Q_Aux.setSql(cyclesql::closedItemOfProduct());
    Q_Aux.paramByName(QStringLiteral("codigo_produto")).setAsString(productCode);
    Q_Aux.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(vLinhaProducao);
    Q_Aux.open();
    return errorText(Q_Aux.fieldByName(QStringLiteral("n")).asInteger() > 0 ? ErrorCode::ERROR_0016
                                                                            : ErrorCode::ERROR_0006);
}

// Loads the order and item of the box into the thread's fields. The steps build on one another:
// order, item row, item state, limits, dates, expiry, tare, piece control. A rejection sets vERRO
// and returns at once, and the fields of the steps after it then keep their earlier values, so
// vERRO has to be checked before they are used.
void TThreadLeitura::BuscaDetalhesProduto(const QString& productCode) {
    if (productCode.trimmed().isEmpty() || productCode == u"0")
        return;
    BuscaOrdemProducao(productCode);
    const QVariant order = Q_OrdemProducao.fieldByName(QStringLiteral("ID_TABELA_PCP")).value();
    if (sqlvalue::isNull(order) || order.toDouble() == 0) {
        // The item query is not opened on this path. Its order parameter is set to 0 so that it no
        // longer names the order of an earlier box.
        Q_DetalhesProduto.paramByName(QStringLiteral("ordem_producao")).setAsFloat(0);
        vERRO = missingOrderError(productCode);
        return;
    }
    Query& item = Q_DetalhesProduto;
    item.paramByName(QStringLiteral("ordem_producao")).value = order;
    item.paramByName(QStringLiteral("id_item_tabela_pcp")).value =
        Q_OrdemProducao.fieldByName(QStringLiteral("id_item_tabela_pcp")).value();
    item.paramByName(QStringLiteral("codigo_produto")).setAsString(productCode);
    item.paramByName(QStringLiteral("origem")).setAsString(Origem);
    item.open();
    numero_op = QString::number(order.toLongLong());
    // An order was found, so an earlier message is dropped here. This has to come before the
    // checks below, which set vERRO again when they reject the box.
    vERRO.clear();
    // Without the item's row (a product of another origin) the box has no order to go to, rather
    // than taking the limits of the box before it.
    if (item.isEmpty()) {
        vERRO = errorText(ErrorCode::ERROR_0006);
        return;
    }

    Q_Aux.setSql(cyclesql::itemState());
    Q_Aux.paramByName(QStringLiteral("id_item_tabela_pcp"))
        .setAsFloat(double(item.fieldByName(QStringLiteral("id_item_tabela_pcp")).asInteger()));
    Q_Aux.open();
    // The order search already leaves out completed items, but a reprocess skips that search and
    // keeps the earlier order, so the state is checked here as well.
    if (Q_Aux.fieldByName(QStringLiteral("situacao")).asString() == u"C") {
        vERRO = errorText(ErrorCode::ERROR_0016);
        return;
    }
    vIdProcesso = Q_Aux.fieldByName(QStringLiteral("id_processo")).asFloat();
    idioma_padrao = item.fieldByName(QStringLiteral("id_idioma")).asFloat();
    FSequencialProduto = item.fieldByName(QStringLiteral("sequencial_produto")).asString();

    // For a reprocess, for origin "T" or for an item without a lot parameter, both lot fields are
    // left as they stand.
    if (Operacao != u"RE" && v_origem != u"T" &&
        !item.fieldByName(QStringLiteral("id_parametro_lote")).isNull()) {
        parametro_lote = item.fieldByName(QStringLiteral("id_parametro_lote")).asFloat();
        numero_lote = item.fieldByName(QStringLiteral("numero_lote")).asString();
    }
    const double grossWeight = item.fieldByName(QStringLiteral("peso_bruto")).asFloat();
    const double maxLimit = item.fieldByName(QStringLiteral("limite_maximo_peso")).asFloat();
    const double minLimit = item.fieldByName(QStringLiteral("limite_minimo_peso")).asFloat();
    // A limit of 0 counts as not set, and the two fall back independently. With a gross weight of
    // 20 and no limits the range is 14 to 34; with a maximum of 25 alone it is 14 to 25.
    peso_maximo = maxLimit > 0 ? maxLimit : grossWeight * 1.7;
    peso_minimo = minLimit > 0 ? minLimit : grossWeight * 0.7;
    peca_minima = item.fieldByName(QStringLiteral("qtd_minima_pecas")).asFloat();
    peca_maxima = item.fieldByName(QStringLiteral("qtd_maxima_pecas")).asFloat();
    // Must run before the expiry below, which is counted from p_data.
    DefineDatas();

    const double shelfDays = item.fieldByName(QStringLiteral("dias_validade")).asFloat();
    // The expiry comes from the first source that has one: the item's own date, the item's shelf
    // days, then the shelf days of the product record. If the product has none either, the date
    // stays null. Ten shelf days on a box produced on the 3rd give the 13th.
    if (Operacao != u"RE" && Origem != u"T") {
        const QVariant fromItem = item.fieldByName(QStringLiteral("data_validade")).value();
        if (!sqlvalue::isNull(fromItem)) {
            data_Validade = sqlvalue::toDateTime(fromItem);
        } else if (shelfDays > 0) {
            data_Validade = p_data.addDays(qint64(shelfDays));
        } else {
            const QVariant productDays =
                LookupValue(QStringLiteral("VELDA_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                            QStringLiteral("CODIGO_PRODUTO"), QString(), productCode);
            data_Validade = sqlvalue::isNull(productDays)
                                ? QVariant()
                                : QVariant(p_data.addDays(productDays.toLongLong()));
        }
    } else {
        // A reprocess or a box of origin "T" ignores the item's expiry date and the product
        // record. With 0 shelf days it expires on its production day.
        data_Validade = p_data.addDays(qint64(shelfDays));
    }
    sexo = item.fieldByName(QStringLiteral("sexo")).asString();
    CalculaTara();
    // Decided once the item is open, since the sales order that leads to the destination comes
    // from it. checkTraceability() relies on the result.
    utilizaControlePC = pieceControlInForce();
}

// Pieces are held to the raw material that entered the order when the slaughter destination asks
// for it and the box's line does not switch it off; a destination that cannot be read leaves it off.
bool TThreadLeitura::pieceControlInForce() {
    if (Q_OrdemProducao.fieldByName(QStringLiteral("OPERACAO")).asString() != u"P")
        return false;
    try {
        Q_Aux.setSql(cyclesql::Q_DestinoPecas());
        Q_Aux.paramByName(QStringLiteral("ID_ORDEM_VENDA")).value =
            Q_DetalhesProduto.fieldByName(QStringLiteral("id_ordem_venda")).value();
        Q_Aux.open();
        // Three things must agree: the destination exists, it asks for the control with 1, and the
        // line's switch is 0.
        return !Q_Aux.isEmpty() &&
               Q_Aux.fieldByName(QStringLiteral("UTILIZA_CONTROLE_PECA")).asInteger() == 1 &&
               Q_LinhaProducao.fieldByName(QStringLiteral("DESATIVAR_CONTROLE_PC_PRODUZ")).asInteger() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// More pieces than the raw material that entered the order still allows.
void TThreadLeitura::checkTraceability() {
    const QString code = FCodigoProduto.trimmed();
    if (code.isEmpty() || !utilizaControlePC)
        return;
    Q_Aux.setSql(cyclesql::Q_ValidarEtiqueta());
    Q_Aux.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(code);
    Q_Aux.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).value =
        Q_DetalhesProduto.paramByName(QStringLiteral("id_item_tabela_pcp")).value;
    Q_Aux.open();
    // Using up the remainder exactly is allowed: with 10 pieces left, a box of 10 passes and one
    // of 11 is rejected. A piece count that is not a whole number, an empty one included, throws
    // from requireInteger() instead of setting vERRO.
    if (double(requireInteger(FPecas, "quantidade de peças")) >
        Q_Aux.fieldByName(QStringLiteral("QUANTIDADE_PC_RESTANTE")).asFloat())
        vERRO = errorText(ErrorCode::ERROR_0017);
}

// Works with or without an open item: the item's dates are preferred, and the production day or
// the server's time stands in for those that are missing. p_data receives the same day as
// data_producao and serves as the base for the expiry.
void TThreadLeitura::DefineDatas() {
    const Query& item = Q_DetalhesProduto;
    QDateTime day(productionDay(), QTime(0, 0));
    if (item.isActive() && !item.fieldByName(QStringLiteral("data_producao")).isNull())
        day = item.fieldByName(QStringLiteral("data_producao")).asDateTime();
    data_producao = day;
    p_data = day;
    const QVariant slaughter =
        item.isActive() ? item.fieldByName(QStringLiteral("data_abate")).value() : QVariant();
    // The substitute is the server's present moment with its time of day, unlike the production
    // day, which starts at midnight.
    data_abate = sqlvalue::isNull(slaughter) ? QVariant(GetServerDateTime())
                                             : QVariant(sqlvalue::toDateTime(slaughter));
    const QVariant labelDate =
        item.isActive() ? item.fieldByName(QStringLiteral("data_etiqueta")).value() : QVariant();
    const QVariant itemDay =
        item.isActive() ? item.fieldByName(QStringLiteral("data_producao")).value() : QVariant();
    // The printed date prefers the item's label date, then its production date, then the day
    // chosen above.
    data_impressa = !sqlvalue::isNull(labelDate) ? QVariant(sqlvalue::toDateTime(labelDate))
                    : !sqlvalue::isNull(itemDay) ? QVariant(sqlvalue::toDateTime(itemDay))
                                                 : data_producao;
}

void TThreadLeitura::CalculaTara() {
    // Everything is set to zero first, so that returning without an open item leaves no tare from
    // the box before.
    p_pesoCarretilha = p_pesoGancheira = peso_embalagem_externa = tara_embalagem = 0;
    taraAgregada = peso_embalagem_agregado = p_tara = 0;
    if (!Q_DetalhesProduto.isActive())
        return;
    // An empty piece count binds as Null, never as the count of the box before.
    const QString pieces = FPecas.trimmed();
    p_qtd_pc = pieces.isEmpty() ? QVariant() : QVariant(pieces.toDouble());
    Query& tare = Q_Tara;
    tare.paramByName(QStringLiteral("p_qtd_pc")).value = p_qtd_pc;
    tare.paramByName(QStringLiteral("codigo_produto")).value =
        Q_DetalhesProduto.fieldByName(QStringLiteral("CODIGO_PRODUTO")).value();
    tare.paramByName(QStringLiteral("id_item_tabela_pcp")).value =
        Q_OrdemProducao.fieldByName(QStringLiteral("id_item_tabela_pcp")).value();
    tare.open();
    vUtilizaEmbalagemPlastica = tare.fieldByName(QStringLiteral("utiliza_embalagem_plastica")).asFloat();
    peso_embalagem_externa = tare.fieldByName(QStringLiteral("PESO_EMBALAGEM")).asFloat();
    tara_embalagem = tare.fieldByName(QStringLiteral("tara_embalagem")).asFloat();
    double adjustment = 0;
    // With plastic packaging the plastic's weight takes the place of the outer packaging's. With
    // 0.5 outside and 0.2 of plastic the adjustment is 0.3, which brings a total tare of 1.2 down
    // to 0.9.
    if (vUtilizaEmbalagemPlastica == 1) {
        peso_embalagem_agregado = tare.fieldByName(QStringLiteral("peso_embalagem_plastica")).asFloat();
        taraAgregada = peso_embalagem_externa;
        adjustment = peso_embalagem_externa - peso_embalagem_agregado;
    }
    const double programmed = tare.fieldByName(QStringLiteral("tara_embalagem_prg")).asFloat();
    // A programmed tare above 0 wins over the total tare, and the adjustment is taken off
    // whichever is used.
    p_tara =
        (programmed > 0 ? programmed : tare.fieldByName(QStringLiteral("TARA_TOTAL")).asFloat()) - adjustment;
    const Query& item = Q_DetalhesProduto;
    // Items of type "CCO" are weighed with their trolley, and with a hanger if the item uses one.
    // The product's own tare comes first, and the plant's parameter serves when that is 0.
    if (item.fieldByName(QStringLiteral("tipo_classificacao")).asString() == u"CCO") {
        const double productTrolley = item.fieldByName(QStringLiteral("tara_carretilha")).asFloat();
        p_pesoCarretilha = productTrolley > 0
                               ? productTrolley
                               : Q_Parametros.fieldByName(QStringLiteral("tara_carretilha")).asFloat();
        if (item.fieldByName(QStringLiteral("utiliza_gancheira")).asInteger() == 1) {
            const double productHanger = item.fieldByName(QStringLiteral("tara_gancheira")).asFloat();
            p_pesoGancheira = productHanger > 0
                                  ? productHanger
                                  : Q_Parametros.fieldByName(QStringLiteral("tara_gancheira")).asFloat();
        }
    }
    // Added after the packaging adjustment: 0.9 with a trolley of 3.5 and a hanger of 1.2 gives
    // 5.6.
    p_tara += p_pesoCarretilha + p_pesoGancheira;
}

void TThreadLeitura::checkWeight() {
    // Turns the gross weight into net in place. The tare must have been worked out before, and a
    // second call for the same box would subtract it again.
    Peso_Gravar -= p_tara;
    const Query& item = Q_DetalhesProduto;
    const bool standardWeight = item.fieldByName(QStringLiteral("permite_peso_padrao")).asInteger() == 1 &&
                                item.fieldByName(QStringLiteral("tipo_peso_padrao")).asString() == u"V";
    if (standardWeight) {
        const double standard = item.fieldByName(QStringLiteral("peso_liquido")).asFloat();
        // Keeps the weight really measured, because Peso_Gravar may be replaced by the standard
        // below.
        vPesoPadraoReal = Peso_Gravar;
        pesopadraoMinimo =
            standard - item.fieldByName(QStringLiteral("variacao_peso_padrao_minimo")).asFloat();
        pesopadraoMaximo =
            standard + item.fieldByName(QStringLiteral("variacao_peso_padrao_maximo")).asFloat();
        // With a standard of 10 and variations of 0.2 down and 0.3 up, 9.8 to 10.3 is accepted. A
        // net weight of 10.25 is then recorded as 10, while a rejected one keeps its measured
        // value.
        if (Peso_Gravar < pesopadraoMinimo || Peso_Gravar > pesopadraoMaximo)
            vERRO = errorText(ErrorCode::ERROR_0015);
        else
            Peso_Gravar = standard;
        // An item with a standard weight is held to its variation alone and skips the ordinary
        // limits.
        return;
    }
    // Both limits are inclusive, so a box exactly on one of them passes.
    if (Peso_Gravar < peso_minimo)
        vERRO = errorText(ErrorCode::ERROR_0008);
    else if (Peso_Gravar > peso_maximo)
        vERRO = errorText(ErrorCode::ERROR_0009);
}

void TThreadLeitura::VerificaQuantidadeProduzida() {
    const QVariant itemId = Q_DetalhesProduto.paramByName(QStringLiteral("id_item_tabela_pcp")).value;
    Q_Aux.setSql(cyclesql::producedQuantity());
    Q_Aux.paramByName(QStringLiteral("id_item_tabela_pcp")).value = itemId;
    Q_Aux.paramByName(QStringLiteral("codigo_produto")).setAsString(FCodigoProduto);
    Q_Aux.open();
    if (Q_Aux.isEmpty())
        return;
    // The item stays open while something is left to produce. With 100 ordered, 99 produced
    // returns here, and 100 or more goes on to close it.
    if (Q_Aux.fieldByName(QStringLiteral("quantidade_produzir")).asFloat() >
        Q_Aux.fieldByName(QStringLiteral("quantidade_produzida")).asFloat())
        return;
    // Once the item is closed the order search leaves it out, and the next box of the product is
    // answered by missingOrderError().
    Query close(cyclesql::closeItem());
    close.paramByName(QStringLiteral("id_item_tabela_pcp")).value = itemId;
    close.paramByName(QStringLiteral("sequencial_produto")).setAsFloat(FSequencialProduto.toDouble());
    close.execSQL();
}
