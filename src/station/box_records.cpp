#include "box_records.h"

#include "box_number.h"
#include "box_record.h"
#include "box_unit.h"
#include "cycle_context.h"
#include "cycle_queries.h"
#include "query_helpers.h"

BoxRecords::BoxRecords(const CycleContext& context, Query& plantParameters)
    : m_context(context), Q_Parametros(plantParameters), Q_InsereLoteEntrada(boxRecordInsertSql()),
      Q_InsereProducao_Automatica(cyclesql::Q_InsereProducao_Automatica()),
      m_nextBoxRecordId(cyclesql::nextBoxRecordId()),
      m_nextProductionRecordId(cyclesql::nextProductionRecordId()),
      m_producedQuantity(cyclesql::producedQuantity()), m_closeItem(cyclesql::closeItem()) {}

QString BoxRecords::insertBoxRecord(Box& box, BoxUnit& unit) {
    unit.begin();
    m_nextBoxRecordId.open();
    box.boxRecordId = m_nextBoxRecordId.fieldByName(QStringLiteral("id_lote_entrada")).asFloat();
    const QVariant movementType = Q_Parametros.fieldByName(QStringLiteral("producao")).value();
    const QString movementSpecies =
        LookupValue(QStringLiteral("VELDA_MAT.TIPO_MOVIMENTACAO"), QStringLiteral("CODIGO_ESPECIE"),
                    QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"), QString(), movementType)
            .toString();
    log(QStringLiteral("Gerando Numero Caixa"));
    QString failure;
    const QString boxNumber = GeraNumeroCaixa(box.lineId, QStringLiteral("Data_Base"), nullptr, &failure);
    if (boxNumber.isEmpty())
        problem(QStringLiteral("Caixa gravada sem número: %1").arg(failure));
    log(QStringLiteral("Gerado Numero Caixa:") + boxNumber);

    Query& record = Q_InsereLoteEntrada;
    auto set = [&record](const char* name, const QVariant& value) {
        record.paramByName(QLatin1String(name)).value = value;
    };
    set("id_lote_entrada", box.boxRecordId);
    set("numero_caixa", boxNumber);
    set("data_producao", box.dates.production);
    set("sequencial_produto", box.productKey);
    set("peso", box.weight);
    set("tipo_movimento", movementType);
    set("especie_movimento", movementSpecies);
    set("data_validade", box.dates.expiry);
    set("quantidade", double(requireWholeNumber(box.reading.pieces, "quantidade de peças")));
    set("tara_total", box.tare.total);
    set("reprocessamento", 0); // the station neither reprocesses nor reprints
    set("reimpressao", 0);
    set("codigo_almoxarifado", box.stockLocation);
    set("tara_embalagem", box.tare.packageTare);
    set("tara_caixa", box.tare.packaging);
    set("data_etiqueta", GetServerDateTime());
    set("id_idioma", box.language);
    // Filled when the label reaches its printer (the label journal): a box whose label never went
    // does not say it was printed.
    set("data_impressa", QVariant());
    set("sexo", box.sex);
    set("origem", box.origin);
    set("nome_terminal", m_context.stationName);
    set("id_tabela_pcp", box.order);
    set("id_item_tabela_pcp", box.item);
    set("id_parametro_lote", box.lotParameter);
    set("id_linha_producao", double(box.lineId));
    set("codigo_sif", Q_Parametros.fieldByName(QStringLiteral("sif")).value());
    set("id_ordem_venda", box.salesOrder);
    set("data_abate", box.dates.slaughter);
    set("peso_padrao_real", box.realStandard);
    set("id_processo", box.process);
    record.execSQL();
    log(QStringLiteral("Gerado Lote Entrada"));
    return boxNumber;
}

void BoxRecords::closeItemWhenComplete(const Box& box) {
    Query& produced = m_producedQuantity;
    produced.paramByName(QStringLiteral("id_item_tabela_pcp")).value = box.item;
    produced.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
    produced.open();
    if (produced.isEmpty() || produced.fieldByName(QStringLiteral("quantidade_produzir")).asFloat() >
                                  produced.fieldByName(QStringLiteral("quantidade_produzida")).asFloat())
        return;
    m_closeItem.paramByName(QStringLiteral("id_item_tabela_pcp")).value = box.item;
    m_closeItem.paramByName(QStringLiteral("sequencial_produto")).setAsFloat(box.productKey);
    m_closeItem.execSQL();
}

double BoxRecords::insertProductionRecord(const Box& box, const QVariant& preLabel, const QString& message,
                                          BoxUnit& unit) {
    unit.begin();
    m_nextProductionRecordId.open();
    Query& q = Q_InsereProducao_Automatica;
    for (Param& p : q.params())
        p.clear();
    const double id =
        m_nextProductionRecordId.fieldByName(QStringLiteral("id_producao_automatica")).asFloat();
    q.paramByName(QStringLiteral("id_producao_automatica")).setAsFloat(id);
    q.paramByName(QStringLiteral("id_pre_etiqueta")).value = preLabel;
    if (box.boxRecordId > 0)
        q.paramByName(QStringLiteral("id_lote_entrada")).setAsFloat(box.boxRecordId);
    q.paramByName(QStringLiteral("data_producao")).value = box.dates.production;
    if (box.lineId != 0)
        q.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(box.lineId);
    q.paramByName(QStringLiteral("string_plc")).setAsString(box.reading.text);
    q.paramByName(QStringLiteral("mensagem_erro")).setAsString(message);
    q.paramByName(QStringLiteral("id_tabela_pcp")).setAsString(box.orderNumber);
    q.execSQL();
    return id;
}
