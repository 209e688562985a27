#include "bench_plant.h"

#include "session.h"

void prepareExportLots(Session& session) {
    session.run(QStringLiteral("update velda_pec.destino_abate set utiliza_coleta_lote = 0, "
                               "coleta_primeira_caixa_lote = 0, coleta_ultima_caixa_lote = 0, "
                               "qtde_caixa_coleta_lote = 0, utiliza_controle_peca = 1 "
                               "where id_destino_abate = 2"));
    session.run(QStringLiteral("update velda_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = 1, "
                               "quantidade_produzir = 1e12 where id_item_tabela_pcp = 10021"));
    session.run(QStringLiteral("update velda_pcp.linha_producao set tipo_processo = 'D' "
                               "where id_linha_producao = 4"));
    session.run(QStringLiteral("insert into velda_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, "
                               "id_linha_producao, codigo_empresa) values (1, 1002, 4, 1)"));
    session.run(QStringLiteral("insert into velda_pec.pesagem_desossa (id_pesagem_desossa, "
                               "id_ordem_producao, id_linha_producao, sequencial_produto, peso, quantidade) "
                               "values (1, 1, 4, 102, 1e9, 1000000000)"));
}
