/*
 * Builds the text of two Oracle SELECT statements; nothing is run here, and the values come in
 * later through named binds. In the balance query an inner select computes the pieces entered and
 * the three kinds of output for one order item, and an outer select subtracts and rounds. Two of
 * the entered terms come from one shared subquery builder, called with different join and
 * condition fragments. Those fragments and the subquery use the aliases t, i and da of the inner
 * select, so an alias renamed there must be renamed in them too.
 */
#include "traceability_query.h"

namespace cyclesql {
namespace {

// Pieces of the carcass weighings on slaughter lines of the lots of the cattle bought by T's
// company and slaughtered on T's programming day; `joins` and `condition` narrow them down.
QString carcassPieces(const char* joins, const char* condition) {
    // The outer nvl turns a sum over no rows into 0; a null there would make the whole entered
    // total null. The day is a half-open range: a programming date of 10 March 14:00 takes
    // slaughters from 10 March 00:00 up to, but not including, 11 March 00:00, whatever time
    // data_abate carries.
    return QStringLiteral(R"(nvl((select sum(cp.quantidade)
              from velda_pec.ordem_compra_gado oc
              join velda_pec.lote_abate la on la.id_ordem_compra_gado = oc.id_ordem_compra_gado
              join velda_pec.carcaca_pesagem cp on cp.id_lote_abate = la.id_lote_abate
              join velda_pcp.linha_producao lm on lm.id_linha_producao = cp.id_linha_producao
              %1
             where oc.codigo_empresa = t.codigo_empresa
               and oc.data_abate >= trunc(t.data_programacao)
               and oc.data_abate < trunc(t.data_programacao) + 1
               and lm.tipo_processo = 'M'
               and %2), 0))")
        .arg(QLatin1String(joins), QLatin1String(condition));
}

} // namespace

QString Q_ValidarEtiqueta() {
    // Entered pieces: A + B are every deboning weighing of T's orders on deboning lines (raw
    // materials of P's group and the other cuts alike); C and D come from the carcass weighings.
    // C: the animal's classification must fit the model of the sales order's destination (da).
    const char* classifiedJoin =
        "join velda_pec.registro_abate ra on ra.id_registro_abate = cp.id_registro_abate";
    // The outermost parentheses matter: the text is pasted after an `and`, and without them the
    // `or` branch would escape the company, date and line filters. With no sales order the left
    // join leaves da null, neither branch is true, and C adds 0.
    const char* classifiedCondition =
        R"(((da.modelo_rastreabilidade = 'N' and ra.resultado_classificacao in ('EX', 'NR'))
                 or (da.modelo_rastreabilidade in ('S', 'B') and ra.resultado_classificacao = 'EX')))";
    // D: every weighing, once per internal deboning destination, when there is no sales order.
    const char* internalJoin =
        "join velda_pec.destino_abate di on di.mercado_interno = 1 and di.tipo_destino = 'D'";
    // Tests the same nvl that joins the sales order, so C and D cannot both count. The D join has
    // no link to the weighing, which multiplies it: 30 pieces and two internal deboning
    // destinations give 60.
    const char* withoutSalesOrder = "nvl(t.id_ordem_venda, i.id_ordem_venda) is null";

    // Example with factor 2: 10 deboned and 30 carcass pieces enter as 2 * 40 = 80. The product's
    // own boxes hold 12. Another product of the group holds 9 at factor 3, so 9 / 3 * 2 = 6.
    // Composition products hold 4 and 7, of which the larger counts, plus 1 listed for the group,
    // giving 8. The balance is 80 - (12 + 6 + 8) = 54. The `case` on factor 0 avoids a division by
    // zero.
    return QStringLiteral(
               R"(select round(x.entrada - (x.saida_produto + x.saida_grupo + x.composicao), 2)
         quantidade_pc_restante
from (
select nvl(i.fator_rastreabilidade_desossa * (
         nvl((select sum(pd.quantidade)
                from velda_pcp.ordem_producao op
                join velda_pec.pesagem_desossa pd on pd.id_ordem_producao = op.id_ordem_producao
                join velda_pcp.linha_producao ld on ld.id_linha_producao = pd.id_linha_producao
               where op.id_tabela_pcp = t.id_tabela_pcp
                 and ld.tipo_processo = 'D'), 0)
         + %1
         + %2), 0) entrada,
       nvl((select sum(le.quantidade) from velda_pcp.lote_entrada le
             where le.id_tabela_pcp = t.id_tabela_pcp
               and le.sequencial_produto = p.sequencial_produto), 0) saida_produto,
       nvl(round(nvl((select sum(case nvl(ii.fator_rastreabilidade_desossa, 1)
                                   when 0 then le.quantidade
                                   else le.quantidade / nvl(ii.fator_rastreabilidade_desossa, 1) end)
                        from velda_pcp.lote_entrada le
                        join velda_pcp.item_tabela_pcp ii on ii.id_item_tabela_pcp = le.id_item_tabela_pcp
                       where le.id_tabela_pcp = t.id_tabela_pcp
                         and ii.id_tabela_pcp = t.id_tabela_pcp
                         and le.sequencial_produto in
                             (select pg.sequencial_produto from velda_ven.produto pg
                               where pg.id_grupo = p.id_grupo
                                 and pg.codigo_produto <> p.codigo_produto)), 0)
                 * i.fator_rastreabilidade_desossa, 2), 0) saida_grupo,
       nvl((select max(s.quantidade)
              from (select sum(le.quantidade) quantidade from velda_pcp.lote_entrada le
                     where le.id_tabela_pcp = t.id_tabela_pcp
                       and le.sequencial_produto in
                           (select pc.sequencial_produto
                              from velda_pcp.familia_composicao_produto fc
                              join velda_ven.produto pc on pc.id_grupo = fc.id_grupo_composicao
                             where fc.sequencial_produto = p.sequencial_produto)
                     group by le.sequencial_produto) s), 0)
       + nvl((select sum(le.quantidade) from velda_pcp.lote_entrada le
               where le.id_tabela_pcp = t.id_tabela_pcp
                 and le.sequencial_produto in
                     (select fg.sequencial_produto_composicao
                        from velda_pcp.familia_composicao_produto fg
                       where fg.id_grupo = p.id_grupo)), 0) composicao
from velda_pcp.item_tabela_pcp i
join velda_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp
join velda_ven.produto p on p.sequencial_produto = i.sequencial_produto
left join velda_ven.ordem_venda ov on ov.id_ordem_venda = nvl(t.id_ordem_venda, i.id_ordem_venda)
left join velda_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate
where i.id_item_tabela_pcp = :ID_ITEM_TABELA_PCP
and p.codigo_produto = :CODIGO_PRODUTO
) x)")
        .arg(carcassPieces(classifiedJoin, classifiedCondition),
             carcassPieces(internalJoin, withoutSalesOrder));
}

// The two halves of the union exclude each other: a null bind passes the first filter and matches
// no order in the second, while a given order does the reverse. An order that is not found, or has
// no destination, therefore gives no row rather than the internal default.
QString Q_DestinoPecas() {
    // row_number counts after its own `where`, so internal destinations 4 and 7 get positions 1
    // and 2 and the outer filter keeps 4. The second half carries a constant 1 to pass that same
    // filter.
    return QStringLiteral(R"(select utiliza_controle_peca, data_producao_data_abate
from (select da.utiliza_controle_peca, da.data_producao_data_abate,
             row_number() over (order by da.id_destino_abate) posicao
        from velda_pec.destino_abate da
       where :ID_ORDEM_VENDA is null and da.mercado_interno = 1 and da.tipo_destino = 'D'
      union all
      select da.utiliza_controle_peca, da.data_producao_data_abate, 1
        from velda_ven.ordem_venda ov
        join velda_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate
       where ov.id_ordem_venda = :ID_ORDEM_VENDA)
where posicao = 1)");
}

} // namespace cyclesql
