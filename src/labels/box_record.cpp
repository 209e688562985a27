#include "box_record.h"

QString boxRecordInsertSql() {
    return QStringLiteral(
        "insert into velda_pcp.lote_entrada\n"
        "  (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso, tipo_movimento,\n"
        "   especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total, estorno, segunda_via,\n"
        "   reprocessamento, reimpressao, producao, liberado, codigo_almoxarifado, tara_embalagem, "
        "tara_caixa,\n"
        "   data_etiqueta, usuario_criacao, id_idioma, data_impressa, sexo, origem, nome_terminal, "
        "id_tabela_pcp,\n"
        "   id_item_tabela_pcp, id_parametro_lote, id_linha_producao, codigo_sif, "
        "utiliza_processo_producao,\n"
        "   peso_recipiente, qtde_vara, tara_total_vara, id_ordem_venda, data_abate, peso_padrao_real, "
        "id_processo)\n"
        "values\n"
        "  (:id_lote_entrada, :numero_caixa, :data_producao, :sequencial_produto, :peso, :tipo_movimento,\n"
        "   :especie_movimento, :data_validade, :quantidade, '1', :tara_total, 0, 0,\n"
        "   :reprocessamento, :reimpressao, 1, 0, :codigo_almoxarifado, :tara_embalagem, :tara_caixa,\n"
        "   :data_etiqueta, user, :id_idioma, :data_impressa, :sexo, :origem, :nome_terminal, "
        ":id_tabela_pcp,\n"
        "   :id_item_tabela_pcp, :id_parametro_lote, :id_linha_producao, :codigo_sif, 0,\n"
        "   0, 0, 0, :id_ordem_venda, :data_abate,\n"
        "   decode(:peso_padrao_real, 0, null, :peso_padrao_real), decode(:id_processo, 0, null, "
        ":id_processo))");
}
