#pragma once

#include <QString>

// The statements the reading thread runs for each box: the pre-label and line checks, the order
// search and item, the tare, the item's completion and the records it writes.
namespace cyclesql {

QString lockPreLabel();           // :id_pre_etiqueta: on a shared server, until the box's unit ends
QString lockProduct();            // :codigo_produto: likewise
QString boxAlreadyUsed();         // :id_pre_etiqueta
QString preLabel();               // :id_pre_etiqueta
QString preLabelOfReader();       // :id_pre_etiqueta: the pre-label a reader read, before weighing
QString preLabelOfConveyorCode(); // :vIdAlfanumerico: the pre-label of a conveyor's alphanumeric code
QString Q_OrdemProducaoDefault(); // :codigo_produto, :id_linha_producao, :codigo_empresa, :data, :id_processo
QString Q_Prioridade_OP();        // :codigo_produto, :id_linha_producao, :id_processo
QString Q_OrdemProducao();        // :codigo_produto (candidates under key 9 of velda.clausula_in)
QString Q_DetalhesProduto();      // :ordem_producao, :id_item_tabela_pcp, :codigo_produto, :origem
QString itemState();              // :id_item_tabela_pcp
QString closedItemOfProduct();    // :codigo_produto, :id_linha_producao
QString Q_Tara();                 // :p_qtd_pc, :id_item_tabela_pcp, :codigo_produto
QString producedQuantity();       // :id_item_tabela_pcp, :codigo_produto
QString closeItem();              // :id_item_tabela_pcp, :sequencial_produto
QString Q_InsereProducao_Automatica();
QString nextProductionRecordId(); // column id_producao_automatica
QString nextBoxRecordId();        // column id_lote_entrada

} // namespace cyclesql
