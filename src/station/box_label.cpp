#include "box_label.h"

#include "cycle_context.h"

BoxLabel::BoxLabel(const CycleContext& context, const Query& parameters, const Query& boxLine)
    : m_context(context), Q_Parametros(parameters), Q_LinhaProducao(boxLine),
      Q_Layout_Ordem(QStringLiteral(
          "select decode(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso, i.id_layout_exp) "
          "id_layout_exp,\n"
          "       i.id_idioma, i.id_layout_exp_reprocesso,\n"
          "       decode(:layout_reprocesso, 'S', lr.ativo, l.ativo) ativo\n"
          "from velda_pcp.item_tabela_pcp i\n"
          "join velda_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
          "left join velda_ven.layout_exp l on l.id_layout_exp = i.id_layout_exp\n"
          "left join velda_ven.layout_exp lr on lr.id_layout_exp = i.id_layout_exp_reprocesso\n"
          "where p.codigo_produto = :codigo_produto and i.id_tabela_pcp = :id_tabela_pcp")),
      Q_Layout(QStringLiteral("select m.id_layout_exp, l.id_idioma, l.ativo\n"
                              "from velda_ven.produto p\n"
                              "join velda_mat.material m on m.codigo_material = p.codigo_material\n"
                              "left join velda_ven.layout_exp l on l.id_layout_exp = m.id_layout_exp\n"
                              "where p.codigo_produto = :codigo_produto")) {}

double BoxLabel::BuscaLayoutImpressao(const Box& box) {
    if (box.processType != u"RE") {
        const bool reprocess =
            Q_Parametros.fieldByName(QStringLiteral("informar_layout_reprocesso")).asFloat() == 1 &&
            box.processType == u"RP";
        Q_Layout_Ordem.paramByName(QStringLiteral("layout_reprocesso"))
            .setAsString(reprocess ? QStringLiteral("S") : QStringLiteral("N"));
        Q_Layout_Ordem.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
        Q_Layout_Ordem.paramByName(QStringLiteral("id_tabela_pcp")).value = box.order;
        Q_Layout_Ordem.open();
        if (!Q_Layout_Ordem.isEmpty())
            return Q_Layout_Ordem.fieldByName(QStringLiteral("id_layout_exp")).asFloat();
    }
    Q_Layout.paramByName(QStringLiteral("codigo_produto")).setAsString(box.productCode);
    Q_Layout.open();
    if (Q_Layout.isEmpty() || Q_Layout.fieldByName(QStringLiteral("ativo")).asFloat() == 0)
        return 0;
    return Q_Layout.fieldByName(QStringLiteral("id_layout_exp")).asFloat();
}

JournalledRequest BoxLabel::ImprimeEtiquetaCaixa(const Box& box, const QString& boxNumber) {
    if (box.productCode.trimmed().isEmpty())
        return {};
    TEtiqueta etq;
    etq.numeroCaixa = boxNumber;
    etq.portaImpressora = m_context.printerPort;
    etq.usaSpoolImpressora = false;
    etq.idLayoutImpressao = BuscaLayoutImpressao(box);
    etq.idLinhaProducao = box.lineId;
    etq.idIdioma = box.language;
    etq.dataProducao = sqlvalue::toDateTime(box.dates.production);
    etq.dataImpressa = etq.dataProducao;
    etq.dataValidade = sqlvalue::toDateTime(box.dates.expiry);
    if (box.processType != u"RE" && box.origin != u"T" && !sqlvalue::isNull(box.itemSlaughter))
        etq.dataAbate = box.itemSlaughter;
    etq.pesoLiquido = box.weight;
    etq.pesoBruto = box.weight + box.tare.aggregated;
    etq.taraCaixa = box.tare.packaging;
    etq.taraEmbalagem = box.tare.packageTare;
    // The label also gets the box's pieces and record, which its layouts may print.
    bool pieces = false;
    etq.qtdPC = box.pieces.toInt(&pieces);
    etq.idLoteEntrada = box.boxRecordId > 0 ? QVariant(box.boxRecordId) : QVariant();
    bool isNumber = false;
    const double lot = box.lotNumber.trimmed().toDouble(&isNumber);
    etq.numeroLote = isNumber ? lot : 0;
    etq.codigoProduto = box.productCode;
    etq.sequencialProduto = box.productKey;
    etq.codigoFabricaCodBar = Q_LinhaProducao.fieldByName(QStringLiteral("codigo_fabrica")).asString();
    etq.idTabelaPcp = box.order;
    etq.idItemTabelaPcp = box.item;
    JournalledRequest journalled = journalLabelRequest(Query().session(), etq, qint64(box.boxRecordId), 0);
    v_gera_etiqueta = journalled.lastId;
    return journalled;
}
