#include "cycle_queries.h"

namespace cyclesql {
namespace {

// An order may run when the plant does not control production, or when it was started and its
// time history allows it (`allowed` lists the history states the statement accepts).
QString productionControl(const QString& nvlOrPlain, const QString& allowed) {
    return QStringLiteral(
               "(%1 = 0 or (%1 = 1\n"
               "  and VELDA_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(t.id_tabela_pcp) = "
               "'Iniciada'\n"
               "  and VELDA_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(t.id_tabela_pcp) in (%2)))")
        .arg(nvlOrPlain, allowed);
}

const char* const kProcessFilter =
    "nvl(i.id_processo, 0) = decode(:id_processo, 0, nvl(i.id_processo, 0), :id_processo)";

} // namespace

QString lockPreLabel() {
    return QStringLiteral("select id_pre_etiqueta from velda_pcp.pre_etiqueta\n"
                          "where id_pre_etiqueta = :id_pre_etiqueta for update");
}

QString lockProduct() {
    return QStringLiteral("select sequencial_produto from velda_ven.produto\n"
                          "where codigo_produto = :codigo_produto for update");
}

QString boxAlreadyUsed() {
    return QStringLiteral("select id_lote_entrada from velda_pcp.producao_automatica\n"
                          "where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null");
}

QString preLabel() {
    return QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, "
                          "pe.data_coleta_amostra, l.codigo_empresa\n"
                          "from velda_pcp.pre_Etiqueta pe\n"
                          "join velda_pcp.linha_producao l on l.id_linha_producao = pe.id_linha_producao\n"
                          "where pe.id_pre_etiqueta = :id_pre_etiqueta");
}

QString preLabelOfReader() {
    return QStringLiteral(
        "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
        "from velda_pcp.pre_Etiqueta pe\n"
        "where pe.id_pre_etiqueta = :id_pre_etiqueta");
}

QString preLabelOfConveyorCode() {
    return QStringLiteral(
        "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
        "from velda_pcp.pre_Etiqueta pe\n"
        "where pe.id_alfa = :vIdAlfanumerico");
}

QString Q_OrdemProducaoDefault() {
    return QStringLiteral(
               "select to_char(t.id_tabela_pcp, '000000000') id_tabela_pcp, i.id_item_tabela_pcp,\n"
               "       decode(t.data_programacao, null, 1, 0) generica, t.id_linha_producao, "
               "i.data_etiqueta,\n"
               "       t.prioridade, i.prioridade_producao\n"
               "from velda_pcp.parametros p\n"
               "join velda_pcp.tabela_pcp t on p.id_tabela_pcp = t.id_tabela_pcp\n"
               "join velda_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
               "join velda_ven.produto pr on i.sequencial_produto = pr.sequencial_produto\n"
               "where pr.codigo_produto = decode(:codigo_produto, '0', pr.codigo_produto, :codigo_produto)\n"
               "and i.situacao not in ('C', 'P')\n"
               "and t.id_linha_producao = :id_linha_producao\n"
               "and p.codigo_empresa = :codigo_empresa\n"
               "and t.situacao = 'A' and i.situacao = 'A'\n"
               "and %1\n"
               "and %2\n"
               "union all\n"
               "select to_char(t.id_tabela_pcp, '000000000'), i.id_item_tabela_pcp,\n"
               "       decode(t.data_programacao, null, 1, 0), t.id_linha_producao, i.data_etiqueta,\n"
               "       t.prioridade, i.prioridade_producao\n"
               "from velda_ven.produto pr\n"
               "join velda_pcp.item_tabela_pcp i on i.sequencial_produto = pr.sequencial_produto\n"
               "join velda_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
               "join velda_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
               "join velda_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa\n"
               "where pr.codigo_produto = decode(:codigo_produto, '0', pr.codigo_produto, :codigo_produto)\n"
               "and i.situacao not in ('C', 'P')\n"
               "and t.id_linha_producao = :id_linha_producao\n"
               "and t.situacao = 'A' and i.situacao = 'A'\n"
               "and %1\n"
               "and t.data_programacao = :data\n"
               "and %3\n"
               "order by 6, 7")
        .arg(QLatin1String(kProcessFilter),
             productionControl(QStringLiteral("p.utiliza_controle_producao"), "'S'"),
             productionControl(QStringLiteral("nvl(p.utiliza_controle_producao, 0)"), "'A', 'S'"));
}

QString Q_Prioridade_OP() {
    return QStringLiteral(
               "select to_char(t.id_tabela_pcp, '000000000') id_tabela_pcp, t.prioridade,\n"
               "       nvl(trunc(i.data_etiqueta), trunc(sysdate)) data_label, i.id_item_tabela_pcp,\n"
               "       decode(t.data_programacao, null, 1, 0) generica, i.data_etiqueta, t.descricao\n"
               "from velda_pcp.tabela_pcp t\n"
               "join velda_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
               "join velda_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
               "join velda_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
               "left join velda_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa\n"
               "where t.situacao = 'A' and i.situacao = 'A'\n"
               "and pr.codigo_produto = :codigo_produto\n"
               "and lp.id_linha_producao = :id_linha_producao\n"
               "and %1\n"
               "and nvl(velda_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, lp.id_linha_producao, "
               "'I'), 1) = 1\n"
               "and %2\n"
               "order by t.prioridade, i.prioridade_producao, nvl(trunc(i.data_etiqueta), trunc(sysdate))")
        .arg(QLatin1String(kProcessFilter),
             productionControl(QStringLiteral("nvl(p.utiliza_controle_producao, 0)"), "'A', 'S'"));
}

// The candidates handed over under key 9, each with its open item of the product; a line that
// does not let the operator pick an order gets only the first item.
QString Q_OrdemProducao() {
    return QStringLiteral(
        "select * from (\n"
        "select t.id_tabela_pcp, t.id_tabela_pcp || ' - ' || t.descricao descricao, t.operacao,\n"
        "       x.id_item_tabela_pcp, x.situacao, x.codigo_produto, x.prioridade_producao,\n"
        "       x.id_tabela_pcp item_id_tabela_pcp, x.codigo_almoxarifado, x.imprime_etiqueta_pallet,\n"
        "       x.id_layout_etiqueta_pallet, x.quantidade_produzida_pallet,\n"
        "       decode(x.unidade_produzida_pallet, 'C', 'Cx', 'Kg') unidade_produzida_pallet,\n"
        "       nvl(x.enderecar_automaticamente, 0) enderecar_automaticamente, x.id_endereco_almoxarifado,\n"
        "       x.pallet_distinto, x.exige_etiqueta_interna,\n"
        "       nvl(lp.permite_selecionar_op, 0) permite_selecionar_op,\n"
        "       row_number() over (order by t.prioridade, x.prioridade_producao) posicao\n"
        "from velda_pcp.tabela_pcp t\n"
        "left join velda_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
        "left join (select i.*, pr.codigo_produto, m.codigo_almoxarifado, da.exige_etiqueta_interna\n"
        "             from velda_pcp.item_tabela_pcp i\n"
        "             join velda_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
        "             left join velda_mat.material m on m.codigo_material = pr.codigo_material\n"
        "             left join velda_ven.ordem_venda ov on ov.id_ordem_venda = i.id_ordem_venda\n"
        "             left join velda_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
        "            where pr.codigo_produto = :codigo_produto and i.situacao <> 'C') x\n"
        "       on x.id_tabela_pcp = t.id_tabela_pcp\n"
        "where t.id_tabela_pcp in (select c.numero from velda.clausula_in c where c.chave = 9)\n"
        "and nvl(velda_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, t.id_linha_producao, 'I'), "
        "1) = 1\n"
        ") where permite_selecionar_op = 1 or posicao = 1\n"
        "order by posicao");
}

QString Q_DetalhesProduto() {
    return QStringLiteral(
        "select p.sequencial_produto, p.codigo_produto, p.descricao, p.permite_peso_padrao, "
        "p.tipo_peso_padrao,\n"
        "       nvl(p.peso_liquido, 0) peso_liquido, nvl(p.peso_bruto, 0) peso_bruto, p.tipo_classificacao,\n"
        "       p.utiliza_gancheira, p.tara_gancheira, p.tara_carretilha,\n"
        "       p.variacao_peso_padrao_minimo, p.variacao_peso_padrao_maximo,\n"
        "       p.codigo_barras, p.codigo_embalagem, p.quantidade_embalagem, p.quantidade_pecas_embalagem,\n"
        "       p.especie_volume, p.valida_producao_peso_padrao, p.imprime_validade,\n"
        "       nvl(op.dias_congelamento, p.dias_congelamento) dias_congelamento,\n"
        "       l.origem,\n"
        "       op.id_tabela_pcp, op.id_item_tabela_pcp, nvl(t.id_ordem_venda, op.id_ordem_venda) "
        "id_ordem_venda,\n"
        "       op.data_producao, t.operacao, t.operacao_lote operacao_lote_op,\n"
        "       nvl(op.qtd_minima_pecas, 0) qtd_minima_pecas, nvl(op.qtd_maxima_pecas, 0) qtd_maxima_pecas,\n"
        "       op.quantidade_produzir * (1 + nvl(op.percentual_tolerancia, 0) / 100) quantidade_produzir,\n"
        "       nvl(op.dias_validade, p.dias_validade) dias_validade,\n"
        "       nvl(op.tipo_unidade_medida, 'U') tipo_unidade_medida,\n"
        "       nvl(op.limite_minimo_peso, 0) limite_minimo_peso, nvl(op.limite_maximo_peso, 0) "
        "limite_maximo_peso,\n"
        "       pl.numero_lote, pl.operacao_lote, op.id_parametro_lote, op.sexo, op.data_etiqueta, "
        "op.data_abate,\n"
        "       nvl(op.id_idioma, le.id_idioma) id_idioma,\n"
        "       decode(nvl(p.calcula_validade_sobre, 'E'), 'E', op.data_etiqueta, op.data_abate)\n"
        "         + nvl(op.dias_validade, p.dias_validade) data_validade,\n"
        "       op.tara_ordem_producao, op.tara_embalagem, m.id_layout_exp, le.ativo,\n"
        "       decode(nvl(p.peso_bruto, 0), 0, 0,\n"
        "         decode(l.origem, 'T', p.peso_bruto * 0.1,\n"
        "           decode(op.id_item_tabela_pcp, null, p.peso_bruto * 0.3,\n"
        "             nvl(op.limite_minimo_peso,\n"
        "                 p.peso_bruto * (1 - nvl(op.percentual_variacao_embalagem, 0) / 100))))) "
        "limite_peso,\n"
        "       da.lote_abate_etiqueta,\n"
        "       decode(t.operacao, 'P', decode(greatest(nvl(p.exige_etiqueta_interna, 0),\n"
        "                                               nvl(da.exige_etiqueta_interna, 0)), 1, 1, 0), 0)\n"
        "         exige_etiqueta_interna\n"
        "from velda_ven.produto p\n"
        "left join velda_ven.linha l on l.codigo_linha = p.codigo_linha\n"
        "left join velda_mat.material m on m.codigo_material = p.codigo_material\n"
        "left join velda_ven.layout_exp le on le.id_layout_exp = m.id_layout_exp\n"
        "left join velda_pcp.item_tabela_pcp op on op.id_tabela_pcp = :ordem_producao\n"
        "      and op.id_item_tabela_pcp = :id_item_tabela_pcp and op.sequencial_produto = "
        "p.sequencial_produto\n"
        "left join velda_pcp.tabela_pcp t on t.id_tabela_pcp = op.id_tabela_pcp\n"
        "left join velda_pcp.parametro_lote pl on pl.id_parametro_lote = op.id_parametro_lote\n"
        "left join velda_ven.ordem_venda ov on ov.id_ordem_venda = nvl(t.id_ordem_venda, op.id_ordem_venda)\n"
        "left join velda_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
        "where p.codigo_produto = :codigo_produto\n"
        "and nvl(op.origem, l.origem) = :origem");
}

QString itemState() {
    return QStringLiteral("select i.situacao, i.quantidade_produzida, i.id_processo\n"
                          "from velda_pcp.item_tabela_pcp i\n"
                          "join velda_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
                          "where i.id_item_tabela_pcp = :id_item_tabela_pcp");
}

QString closedItemOfProduct() {
    return QStringLiteral(
        "select count(*) n from velda_pcp.item_tabela_pcp i\n"
        "join velda_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
        "join velda_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
        "where pr.codigo_produto = :codigo_produto and t.id_linha_producao = :id_linha_producao\n"
        "and t.situacao = 'A' and i.situacao = 'C'");
}

QString Q_Tara() {
    return QStringLiteral(
        "select nvl(nvl(p.utiliza_embalagem_plastica, 0), 0) utiliza_embalagem_plastica,\n"
        "       nvl(nvl(p.peso_embalagem_plastica, emb.peso_embalagem_plastica), 0) "
        "peso_embalagem_plastica,\n"
        "       nvl(decode(nvl(i.tara_ordem_producao, 0), 0, emb.peso_embalagem, i.tara_ordem_producao), 0)\n"
        "         peso_embalagem,\n"
        "       nvl(i.tara_embalagem, 0) + nvl(i.tara_ordem_producao, 0) tara_embalagem_prg,\n"
        "       nvl(i.tara_embalagem,\n"
        "           velda_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, "
        "i.tara_ordem_producao)\n"
        "           - nvl(decode(nvl(i.tara_ordem_producao, 0), 0, emb.peso_embalagem, "
        "i.tara_ordem_producao), 0))\n"
        "         tara_embalagem,\n"
        "       velda_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, 0) tara_total\n"
        "from velda_ven.produto p\n"
        "left join velda_ven.embalagem emb on emb.codigo_embalagem = p.codigo_embalagem\n"
        "left join velda_pcp.item_tabela_pcp i on i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
        "      and i.sequencial_produto = p.sequencial_produto\n"
        "where p.codigo_produto = :codigo_produto");
}

// The item's boxes counted or weighed, as its unit of measure says, from the totals the database
// keeps as box records come and go.
QString producedQuantity() {
    return QStringLiteral(
        "select pr.codigo_produto, nvl(i.quantidade_produzir, 0) quantidade_produzir,\n"
        "       decode(nvl(i.tipo_unidade_medida, 'U'), 'U', nvl(t.caixas, 0), nvl(t.peso, 0)) "
        "quantidade_produzida\n"
        "from velda_pcp.item_tabela_pcp i\n"
        "join velda_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
        "left join velda_pcp.item_tabela_pcp_produzido t on t.id_item_tabela_pcp = i.id_item_tabela_pcp\n"
        "where i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
        "and pr.codigo_produto = :codigo_produto");
}

QString closeItem() {
    return QStringLiteral(
        "update velda_pcp.item_tabela_pcp set situacao = 'C'\n"
        "where id_item_tabela_pcp = :id_item_tabela_pcp and sequencial_produto = :sequencial_produto");
}

QString Q_InsereProducao_Automatica() {
    return QStringLiteral(
        "insert into velda_pcp.producao_automatica\n"
        "  (id_producao_automatica, id_pre_etiqueta, id_lote_entrada, data_producao, id_linha_producao,\n"
        "   string_plc, mensagem_erro, id_tabela_pcp, data_criacao, usuario_criacao)\n"
        "values (:id_producao_automatica, :id_pre_etiqueta, :id_lote_entrada, :data_producao, "
        ":id_linha_producao,\n"
        "        :string_plc, :mensagem_erro, :id_tabela_pcp, sysdate, user)");
}

QString nextProductionRecordId() {
    return QStringLiteral("select velda_pcp.sq_producao_automatica.nextval id_producao_automatica from dual");
}

QString nextBoxRecordId() {
    return QStringLiteral("select velda_pcp.sq_lote_entrada.nextval id_lote_entrada from dual");
}

} // namespace cyclesql
