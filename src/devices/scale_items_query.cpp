#include "scale_items_query.h"

namespace scaleitems {

// Oracle puts a null port after the others in an ascending order; so do these.
QString Q_Balanca() {
    return QStringLiteral(
        "select pb.descricao_balanca, b.id_balanca, pb.id_parametro_balanca_item, pb.porta,\n"
        "       pb.id_parametro_balanca, tmp.indice, pb.padrao, p.codigo_empresa, b.nome_modelo_balanca\n"
        "from velda_pcp.parametro_balanca_item pb\n"
        "join velda_pcp.balanca b on b.id_balanca = pb.id_balanca\n"
        "join velda_pcp.parametro_balanca p on p.id_parametro_balanca = pb.id_parametro_balanca\n"
        "join (select row_number() over (order by g.porta_item nulls last, g.ip_porta nulls last,\n"
        "                                        g.ip nulls last) - 1 indice, g.porta\n"
        "      from (select nvl(pbi.porta, pbi.ip || case when pbi.ip_porta is not null\n"
        "                                              then ':' || pbi.ip_porta else null end) porta,\n"
        "                   pbi.porta porta_item, pbi.ip_porta, pbi.ip\n"
        "            from velda_pcp.parametro_balanca_item pbi\n"
        "            join velda_pcp.parametro_balanca h on h.id_parametro_balanca = "
        "pbi.id_parametro_balanca\n"
        "            where h.codigo_empresa = :CODIGO_EMPRESA and h.estacao = :NOME_ESTACAO\n"
        "            group by pbi.porta, pbi.ip_porta, pbi.ip) g) tmp\n"
        "  on tmp.porta = nvl(pb.porta, pb.ip || case when pb.ip_porta is not null\n"
        "                                         then ':' || pb.ip_porta else null end)\n"
        "where pb.padrao = 1 and p.codigo_empresa = :CODIGO_EMPRESA and p.estacao = :NOME_ESTACAO\n"
        "order by pb.padrao desc");
}

QString Q_ListaBalanca() {
    return QStringLiteral(
        "select row_number() over (order by tmp.porta nulls last) - 1 indice, tmp.porta,\n"
        "       tmp.id_parametro_balanca_item\n"
        "from (select pbi.porta, min(pbi.id_parametro_balanca_item) id_parametro_balanca_item\n"
        "      from velda_pcp.parametro_balanca_item pbi\n"
        "      join velda_pcp.parametro_balanca pb on pb.id_parametro_balanca = pbi.id_parametro_balanca\n"
        "      where pb.codigo_empresa = :CODIGO_EMPRESA and pb.estacao = :NOME_ESTACAO\n"
        "      group by pbi.porta) tmp\n"
        "order by tmp.porta nulls last");
}

} // namespace scaleitems
