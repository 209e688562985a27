/*
 * Builds the SQL text of the station's queries and runs nothing: each function returns a new
 * string whose :name placeholders the caller must bind. The line statements share one from/where
 * block, so the conditions deciding which lines a user may run stand in a single place. The
 * pseudo-line's id 0, offered by the line list, is taken by the readings statement as all lines,
 * and that same statement serves both a full read of a day and a read of the newer records.
 */
#include "station_queries.h"

#include "scale_parameters_query.h"

namespace stationsql {
namespace {

// The columns of a line row, as the lines select them.
const char* const kLineColumns =
    "l.id_linha_producao, l.codigo_empresa, l.descricao, l.codigo_almoxarifado_producao, "
    "l.fornecedor_esteira_automat, l.utiliza_esteira_automatizada, l.id_layout_pre_etq_produto, "
    "l.id_layout_pre_etq_quantidade, l.tipo_processo, l.codigo_fabrica, l.desativar_controle_pc_produz, "
    "l.permite_selecionar_op, l.lote_abate_etiqueta_op_destino, l.informar_qtde_pecas, "
    "l.possui_etapas_producao, "
    "l.localiza_op_said_prod_codbarra, l.identifica_produto_produzir, l.permite_alt_dt_impres_sd_prd, "
    "l.id_layout_etq_entrada_desossa, l.id_layout_pre_etq_erro, l.imprime_etiqueta_erro, l.timeout_pesagem, "
    "l.host_automatizacao, l.port_automatizacao";

// The user's active automated lines of permitted companies.
const char* const kUserLines =
    "from velda_pcp.linha_producao l\n"
    "join velda_fis.empresa e on e.codigo_empresa = l.codigo_empresa\n"
    "join velda_pcp.usuario_linha_producao u on u.id_linha_producao = l.id_linha_producao\n"
    "where l.codigo_empresa in (select codigo_empresa from velda.empresas_permitidas)\n"
    "and l.ativa = 1\n"
    "and l.utiliza_esteira_automatizada = 1\n"
    "and u.usuario = trim(user)";

} // namespace

// The union pairs its halves by position, so a column added to kLineColumns needs a value at the
// same place in the literal row. Order by 3 sorts on descricao, which puts TODAS among the lines
// by name and not at the top: tell it by its id 0, not by its row.
QString Q_Empresa() {
    return QStringLiteral(
               "select 0 id_linha_producao, 1 codigo_empresa, 'TODAS' descricao, null "
               "codigo_almoxarifado_producao, "
               "null fornecedor_esteira_automat, 1 utiliza_esteira_automatizada, null "
               "id_layout_pre_etq_produto, "
               "null layout_pre_etq_quantidade, null tipo_processo, null codigo_fabrica, "
               "null desativar_controle_pc_produz, null permite_selecionar_op, null "
               "lote_abate_etiqueta_op_destino, "
               "null informar_qtde_pecas, null possui_etapas_producao, null localiza_op_said_prod_codbarra, "
               "null identifica_produto_produzir, null permite_alt_dt_impres_sd_prd, "
               "null id_layout_etq_entrada_desossa, null id_layout_pre_etq_erro, 1 imprime_etiqueta_erro, "
               "7000 timeout_pesagem, null host_automatizacao, null port_automatizacao\n"
               "from dual\n"
               "union\n"
               "select %1\n%2\n"
               "order by 3")
        .arg(QLatin1String(kLineColumns), QLatin1String(kUserLines));
}

// kUserLines ends inside its where clause, so a further condition is appended with a plain "and".
// A line made inactive or taken from the user gives no row, not an error.
QString Q_LinhaProducao() {
    return QStringLiteral("select %1\n%2\nand l.id_linha_producao = :id_linha_producao")
        .arg(QLatin1String(kLineColumns), QLatin1String(kUserLines));
}

// The supplier is compared exactly: another spelling, or a null, leaves the line out.
QString Q_ValidaTodasLinhasAplipack() {
    return QStringLiteral("select l.id_linha_producao, l.codigo_empresa, l.descricao, l.timeout_pesagem, "
                          "l.host_automatizacao, l.port_automatizacao\n%1\n"
                          "and l.fornecedor_esteira_automat = 'Aplipack'")
        .arg(QLatin1String(kUserLines));
}

// Both joins are inner, so a company without a row in parametro_numero_etiqueta gives no result
// even when parametros has one. For habilitado_ue the inner nvl covers a null column and the outer
// one a missing row; both end as 0. hora_transacao is the database's clock when the statement
// runs.
QString Q_Parametros() {
    return QStringLiteral(
        "select nvl(t.producao, '') producao, nvl(t.reprocessamento, '') reprocessamento,\n"
        "       nvl(t.reclassificacao, '') reclassificacao, t.miudos, t.desossa,\n"
        "       t.hora_inicio_dia, to_char(sysdate, 'HH24:MI') hora_transacao,\n"
        "       t.atualiza_tara_embalagem, t.informar_layout_reprocesso, t.impressao_automatica_producao,\n"
        "       t.impressao_automatica_miudos, t.impressao_automatica_tendal, t.sql_carne_com_osso,\n"
        "       t.utiliza_estocagem_producao, t.utiliza_estocagem_miudos, t.tipo_mov_industrializado,\n"
        "       t.tara_carretilha, t.tara_gancheira, t.desmontar_pallet_ler_etq_exp,\n"
        "       nvl((select nvl(pp.habilitado_ue, 0) from velda_pec.parametros pp\n"
        "             where pp.codigo_empresa = t.codigo_empresa), 0) habilitado_ue,\n"
        "       t.imprime_lote_abate_testeira, t.utiliza_controle_paradas, t.id_motivo_estorno,\n"
        "       p.imprime_empresa, e.sif\n"
        "from velda_pcp.parametros t\n"
        "join velda_pcp.parametro_numero_etiqueta p on p.codigo_empresa = t.codigo_empresa\n"
        "join velda_fis.empresa e on e.codigo_empresa = t.codigo_empresa\n"
        "where t.codigo_empresa = :codigo_empresa");
}

QString Q_ParametrosProducao() {
    return scaleParametersSql(ScaleItemFilter::DefaultItemOnly, false);
}

// possui_processo_irmao counts the row itself: 1 means a process alone in its group, 2 or more
// that it has siblings. Siblings whose output weighing is not 'M' count too, and a null agrupar
// gives 0 because null equals nothing.
QString Q_Processo() {
    return QStringLiteral(
        "select lp.id_linha_producao_processo, lp.id_linha_producao, lp.id_processo,\n"
        "       p.descricao descricao_processo, lp.sequencia,\n"
        "       lp.pesagem_entrada, decode(lp.pesagem_entrada, 'A', 'Automática', 'Manual') "
        "descricao_entrada,\n"
        "       lp.pesagem_saida, decode(lp.pesagem_saida, 'A', 'Automática', 'Manual') descricao_saida,\n"
        "       lp.agrupar, lp.imprimir_etiqueta, lp.codigo_almoxarifado,\n"
        "       (select count(*) from velda_pcp.linha_producao_processo x\n"
        "         where x.id_linha_producao = lp.id_linha_producao and x.agrupar = lp.agrupar) "
        "possui_processo_irmao\n"
        "from velda_pcp.processo p\n"
        "join velda_pcp.linha_producao_processo lp on lp.id_processo = p.id_processo\n"
        "where lp.id_linha_producao = :ID_LINHA_PRODUCAO\n"
        "and lp.pesagem_saida = 'M'\n"
        "order by lp.sequencia");
}

// The day is a range of creation times, so the index on data_criacao serves the list however
// many records the table holds (the date edit hands over a date at midnight). :id_desde asks only
// for the records after the ones a list already shows (0 for all); the two halves never share a
// record, so their rows are not compared.
QString MainTable() {
    const QString lineFilter = QStringLiteral("nvl(pa.id_linha_producao, 0) = decode(:id_linha_producao, 0, "
                                              "nvl(pa.id_linha_producao, 0), :id_linha_producao)");
    // Half open: 5 March runs from its 00:00:00 to just before 00:00:00 of the 6th, so a record
    // made at midnight falls in one day.
    const QString day =
        QStringLiteral("pa.data_criacao >= :data_criacao and pa.data_criacao < :data_criacao + 1");
    // The second half pads its rows with nulls to the 15 columns of the first, in the same order.
    // The tare is the product's tara_producao, or the entry's tara_total when that is null or 0,
    // and peso is net plus tare: 20 net, tara_producao 0 and tara_total 1.5 give 21.5. Without an
    // entry peso is null and peso_liquido falls back to the pre-label's weight.
    return QStringLiteral(
               "select pa.id_producao_automatica, to_char(pa.id_pre_etiqueta) id_pre_etiqueta, "
               "pa.id_linha_producao,\n"
               "       pa.data_criacao, pa.mensagem_erro mensagem, le.data_etiqueta,\n"
               "       nvl(le.id_tabela_pcp, pa.id_tabela_pcp) op, le.numero_caixa,\n"
               "       le.peso + decode(nvl(pr.tara_producao, 0), 0, le.tara_total, pr.tara_producao) peso,\n"
               "       decode(nvl(pr.tara_producao, 0), 0, le.tara_total, pr.tara_producao) tara,\n"
               "       nvl(le.peso, pe.peso_liquido) peso_liquido, pr.codigo_produto, pr.descricao "
               "descproduto,\n"
               "       le.quantidade qtd_pecas, pa.id_lote_entrada\n"
               "from velda_pcp.producao_automatica pa\n"
               "left join velda_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada\n"
               "join velda_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta\n"
               "join velda_ven.produto pr on pr.sequencial_produto = pe.sequencial_produto\n"
               "where %1\n"
               "and %2\n"
               "and pa.origem_automatica = 1\n"
               "and pa.id_producao_automatica > :id_desde\n"
               "union all\n"
               "select pa.id_producao_automatica, null, pa.id_linha_producao, pa.data_criacao, "
               "pa.mensagem_erro,\n"
               "       null, null, null, null, null, null, null, null, null, null\n"
               "from velda_pcp.producao_automatica pa\n"
               "where pa.id_pre_etiqueta is null\n"
               "and %1\n"
               "and %2\n"
               "and pa.id_producao_automatica > :id_desde\n"
               "order by 1 desc")
        .arg(day, lineFilter);
}

} // namespace stationsql
