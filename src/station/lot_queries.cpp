/*
 * Builds the SQL for putting weighed boxes into lots; it runs nothing, and the caller binds the
 * named parameters. The reading statements find an order's destination with its lot rules, the
 * current lot, its pre-labels and the orders still open. For a new lot the order of calls matters:
 * lockLotSequences(), lastLotSequenceOfDay(), then Q_InsereLoteSeparacao(), all in one
 * transaction. Q_AlteraPreEtiqueta() ties a box to its lot, but the lot's own weight and state
 * change only through keepLot() and closeLot().
 */
#include "lot_queries.h"

namespace lotsql {

// Quantities of unit 'P' are taken as they stand, others are multiplied by the product's net
// weight: 100 at 12.5 gives 1250. The sales order on the production order wins over the one on its
// item. The joins are inner ones, so an order that leads to no destination returns no row.
QString Q_DestinoOP() {
    return QStringLiteral(
        "select d.id_destino_abate, d.sigla, d.utiliza_separacao_lote, d.qtde_maxima_kg_lote, "
        "d.formatacao_lote,\n"
        "       d.tempo_parada_lote, d.coleta_primeira_caixa_lote, d.coleta_aleatoria_caixa_lote,\n"
        "       d.qtde_caixa_coleta_lote, d.coleta_ultima_caixa_lote, d.utiliza_coleta_lote, t.id_familia,\n"
        "       decode(it.tipo_unidade_medida, 'P', it.quantidade_produzir, it.quantidade_produzir * "
        "pr.peso_liquido)\n"
        "         quantidade_produzir,\n"
        "       d.controle_lote_por_op\n"
        "from velda_pcp.item_tabela_pcp it\n"
        "join velda_pcp.tabela_pcp t on t.id_tabela_pcp = it.id_tabela_pcp\n"
        "join velda_ven.produto pr on pr.sequencial_produto = it.sequencial_produto\n"
        "join velda_ven.ordem_venda ov on ov.id_ordem_venda = nvl(t.id_ordem_venda, it.id_ordem_venda)\n"
        "join velda_pec.destino_abate d on d.id_destino_abate = ov.id_destino_abate\n"
        "where t.id_tabela_pcp = :id_tabela_pcp and it.sequencial_produto = :sequencial_produto");
}

// The highest id is the newest lot. Its state is not filtered, so the row may be a lot already
// closed with 'F'; no row means the product has no lot on that date.
QString Q_LoteSeparacao() {
    return QStringLiteral(
        "select s.* from velda_pcp.lote_separacao s\n"
        "where s.data_lote = :data_producao and s.sequencial_produto = :sequencial_produto\n"
        "order by s.id_lote_separacao desc\n"
        "limit 1");
}

QString Q_LoteSeparacaoById() {
    return QStringLiteral(
        "select s.* from velda_pcp.lote_separacao s where s.id_lote_separacao = :id_lote_separacao");
}

// Gives one row in any case, with 0 when the lot has no samples. Only amostra counts here, not
// amostra_automatica.
QString Q_PreEtiquetaQtdAmostra() {
    return QStringLiteral("select count(*) qtd_amostras from velda_pcp.pre_etiqueta\n"
                          "where id_lote_separacao = :id_lote_separacao and amostra = 'S'");
}

// The newest pre-label of the newest lot comes first; the lot's totals travel on every row.
QString Q_PreEtiqueta(PreLabelFilter filter) {
    // Both filters are followed by the same date condition, so :DATA_PRODUCAO must be bound for a
    // single pre-label too. The inner select repeats product, order and day; without them it could
    // pick a lot whose rows the outer conditions then reject, and nothing would come back.
    const QString where =
        filter == PreLabelFilter::PreLabel
            ? QStringLiteral("where T.ID_PRE_ETIQUETA = :ID_PRE_ETIQUETA\n")
            : QStringLiteral(
                  "where S.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO\n"
                  "and T.ID_TABELA_PCP = :ID_TABELA_PCP\n"
                  // Only the newest lot's rows: the station reads the first row,
                  // and the lot's totals are the same on each of its rows.
                  "and S.ID_LOTE_SEPARACAO = (select S2.ID_LOTE_SEPARACAO\n"
                  "  from velda_pcp.pre_etiqueta T2\n"
                  "  join velda_pcp.lote_separacao S2 on S2.ID_LOTE_SEPARACAO = T2.ID_LOTE_SEPARACAO\n"
                  "  where S2.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO\n"
                  "  and T2.ID_TABELA_PCP = :ID_TABELA_PCP\n"
                  "  and T2.DATA_CRIACAO >= :DATA_PRODUCAO and T2.DATA_CRIACAO < :DATA_PRODUCAO + 1\n"
                  "  order by S2.SEQUENCIA_LOTE desc limit 1)\n");
    // Window functions work on the rows left by the where clause: weights of 20, 22 and 18 in one
    // lot give a total of 60 and a mean of 20 on each row. The day is half open, so 23:59:59
    // belongs to it and the next midnight does not. The left joins keep a pre-label whose order or
    // destination is not found. ETIQUETA is padded to 9 and 10 digits: product 1234 and pre-label
    // 567 give 0000012340000000567.
    return QStringLiteral(
               "select T.*, S.DATA_LOTE,\n"
               "       sum(T.PESO_LIQUIDO) over (partition by S.ID_LOTE_SEPARACAO) TOTAL_PESO_LIQUIDO,\n"
               "       max(T.SEQUENCIA_ETIQUETA) over (partition by S.ID_LOTE_SEPARACAO) ULTIMA_SEQUENCIA,\n"
               "       sum(T.AMOSTRA_AUTOMATICA) over (partition by S.ID_LOTE_SEPARACAO) "
               "TOTAL_AMOSTRA_AUTOMATICA,\n"
               "       round(sum(T.PESO_LIQUIDO) over (partition by S.ID_LOTE_SEPARACAO)\n"
               "             / count(*) over (partition by S.ID_LOTE_SEPARACAO), 2) MEDIA_PESO_LIQUIDO,\n"
               "       decode(T.AMOSTRA, 'S', 'Pesagem Selecionada para Amostra', '') DESCRICAO_AMOSTRA,\n"
               "       VELDA_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(S.DATA_LOTE, PR.CODIGO_PRODUTO, "
               "S.SEQUENCIA_LOTE,\n"
               "                                                 D.FORMATACAO_LOTE) ETIQUETA_LOTE,\n"
               "       D.QTDE_MAXIMA_KG_LOTE, D.QTDE_CAIXA_COLETA_LOTE, PR.CODIGO_PRODUTO, PR.DESCRICAO "
               "DESCRICAO_PRODUTO,\n"
               "       to_char(T.DATA_CRIACAO, 'HH24:MI') HORA_CRIACAO,\n"
               "       lpad(PR.CODIGO_PRODUTO, 9, '0') || lpad(T.ID_PRE_ETIQUETA, 10, '0') ETIQUETA\n"
               "from velda_pcp.pre_etiqueta T\n"
               "join velda_pcp.lote_separacao S on S.ID_LOTE_SEPARACAO = T.ID_LOTE_SEPARACAO\n"
               "join velda_ven.produto PR on PR.SEQUENCIAL_PRODUTO = S.SEQUENCIAL_PRODUTO\n"
               "left join velda_pcp.tabela_pcp OP on OP.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
               "left join velda_pcp.item_tabela_pcp I on I.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
               "      and I.SEQUENCIAL_PRODUTO = S.SEQUENCIAL_PRODUTO\n"
               "left join velda_ven.ordem_venda OV on OV.ID_ORDEM_VENDA = nvl(OP.ID_ORDEM_VENDA, "
               "I.ID_ORDEM_VENDA)\n"
               "left join velda_pec.destino_abate D on D.ID_DESTINO_ABATE = OV.ID_DESTINO_ABATE\n"
               "%1"
               "and T.DATA_CRIACAO >= :DATA_PRODUCAO and T.DATA_CRIACAO < :DATA_PRODUCAO + 1\n"
               "order by S.SEQUENCIA_LOTE desc, T.SEQUENCIA_ETIQUETA desc")
        .arg(where);
}

QString Q_BuscaOPAtiva() {
    // Counts only pre-labels already tied to a lot. A sum over no rows is null, and nvl makes it 0
    // so that the subtraction below still gives a number.
    const QString weighed = QStringLiteral(
        "nvl((select sum(pe.peso_liquido) from velda_pcp.pre_etiqueta pe\n"
        "      where pe.id_tabela_pcp = t.id_tabela_pcp and pe.sequencial_produto = :sequencial_produto\n"
        "        and pe.id_lote_separacao is not null), 0)");
    // The weighed sum is put in twice because a select list cannot use its own alias: a maximum of
    // 1000 with 350 weighed leaves 650. The history join takes just the newest entry, which keeps
    // an order from appearing once per entry, and orders without history stay. An order drops out
    // once a pre-label of this product is marked as the lot's last. The id settles equal
    // priorities.
    return QStringLiteral(
               "select t.id_tabela_pcp, t.id_tabela_pcp op, t.descricao, t.prioridade,\n"
               "       h.data_fechamento, h.usuario_fechamento, h.data_encerramento, h.situacao "
               "situacao_op,\n"
               "       i.quantidade_produzir, d.programado_op, d.qtde_maxima_kg_lote,\n"
               "       %1 peso_liquido,\n"
               "       d.qtde_maxima_kg_lote - %1 restante\n"
               "from velda_pcp.tabela_pcp t\n"
               "join velda_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
               "     and i.sequencial_produto = :sequencial_produto\n"
               "join velda_ven.ordem_venda ov on ov.id_ordem_venda = nvl(t.id_ordem_venda, "
               "i.id_ordem_venda)\n"
               "join velda_pec.destino_abate d on d.id_destino_abate = ov.id_destino_abate\n"
               "left join velda_pcp.historico_horas_tabela_pcp h on h.id_historico_horas_tabela_pcp =\n"
               "     (select max(x.id_historico_horas_tabela_pcp) from velda_pcp.historico_horas_tabela_pcp "
               "x\n"
               "       where x.id_tabela_pcp = t.id_tabela_pcp)\n"
               "where t.id_linha_producao = :id_linha_producao\n"
               "and d.id_destino_abate = :id_destino_abate\n"
               "and t.data_programacao = :data_producao\n"
               "and not exists (select 1 from velda_pcp.pre_etiqueta u\n"
               "                 where u.id_tabela_pcp = t.id_tabela_pcp and u.sequencial_produto = "
               ":sequencial_produto\n"
               "                   and u.ultima_etiqueta_lote = 1)\n"
               "order by t.prioridade, t.id_tabela_pcp")
        .arg(weighed);
}

// The id is bound like the other values, so the caller must have obtained it beforehand.
QString Q_InsereLoteSeparacao() {
    return QStringLiteral(
        "insert into velda_pcp.lote_separacao\n"
        "  (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto, sequencia_lote, "
        "peso_limite_lote,\n"
        "   peso_produzido, total_amostras, situacao)\n"
        "values (:id_lote_separacao, :codigo_empresa, :data_lote, :sequencial_produto, :sequencia_lote,\n"
        "        :peso_limite_lote, :peso_produzido, :total_amostras, :situacao)");
}

// Overwrites each listed column, so a value that should stay must be bound again. The weights of
// the lots involved are not touched.
QString Q_AlteraPreEtiqueta() {
    return QStringLiteral(
        "update velda_pcp.pre_etiqueta set peso_liquido = :peso_liquido, tara = :tara, pecas = :pecas,\n"
        "       id_lote_separacao = :id_lote_separacao, data_criacao = :data_criacao,\n"
        "       sequencia_etiqueta = :sequencia_etiqueta, amostra = :amostra, amostra_automatica = "
        ":amostra_automatica,\n"
        "       user_separacao_amostra = :user_separacao_amostra, data_separacao_amostra = "
        ":data_separacao_amostra,\n"
        "       ultima_etiqueta_lote = :ultima_etiqueta_lote, id_tabela_pcp = :id_tabela_pcp\n"
        "where id_pre_etiqueta = :id_pre_etiqueta");
}

// Adds to the stored weight: null plus 20 gives 20, then 22 more gives 42. Running it twice for a
// box counts the box twice. The state is replaced, not added to.
QString keepLot() {
    return QStringLiteral(
        "update velda_pcp.lote_separacao set peso_produzido = nvl(peso_produzido, 0) + :peso,\n"
        "       situacao = :situacao\n"
        "where id_lote_separacao = :id_lote_separacao");
}

QString closeLot() {
    return QStringLiteral(
        "update velda_pcp.lote_separacao set situacao = 'F' where id_lote_separacao = :id_lote_separacao");
}

// The plant's one configuration row stands for the day's lot sequence, which all products share.
QString lockLotSequences() {
    // The row lock lasts until the transaction ends. It must be taken before the last sequence is
    // read and held until the new lot is committed, or two stations could read the same number.
    return QStringLiteral("select id_config_velda from velda.config_velda for update");
}

// Looks at the date alone, not the product. A day without lots gives 0 instead of null.
QString lastLotSequenceOfDay() {
    return QStringLiteral("select nvl(max(sequencia_lote), 0) ultima from velda_pcp.lote_separacao where "
                          "data_lote = :data_lote");
}

} // namespace lotsql
