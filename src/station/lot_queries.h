#pragma once

#include <QString>

// The statements of separation lots and sampling.
namespace lotsql {

QString Q_DestinoOP();             // :id_tabela_pcp, :sequencial_produto
QString Q_LoteSeparacao();         // :data_producao, :sequencial_produto, :id_lote_separacao (0: the newest)
QString Q_PreEtiquetaQtdAmostra(); // :id_lote_separacao
QString Q_PreEtiqueta();  // :SEQUENCIAL_PRODUTO, :ID_PRE_ETIQUETA, :ID_TABELA_PCP (0: any), :DATA_PRODUCAO
QString Q_BuscaOPAtiva(); // :sequencial_produto, :id_linha_producao, :id_destino_abate, :data_producao
QString Q_InsereLoteSeparacao();
QString Q_AlteraPreEtiqueta();
QString keepLot();              // :id_lote_separacao, :peso, :situacao
QString closeLot();             // :id_lote_separacao
QString lastLotSequenceOfDay(); // :data_lote

} // namespace lotsql
