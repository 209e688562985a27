#pragma once

#include <QString>

// The statements of separation lots and sampling.
namespace lotsql {

QString Q_DestinoOP(); // :id_tabela_pcp, :sequencial_produto
// A lot: the newest of a product and day, or one by id. The two forms are separate statements so
// that each is an index lookup.
QString Q_LoteSeparacao();         // :data_producao, :sequencial_produto
QString Q_LoteSeparacaoById();     // :id_lote_separacao
QString Q_PreEtiquetaQtdAmostra(); // :id_lote_separacao
// The pre-labels in lots created on a day (:DATA_PRODUCAO), newest label first, with their lot's
// totals: those of a product's order in its newest lot (:SEQUENCIAL_PRODUTO, :ID_TABELA_PCP), or
// one pre-label (:ID_PRE_ETIQUETA).
enum class PreLabelFilter { ProductAndOrder, PreLabel };
QString Q_PreEtiqueta(PreLabelFilter filter);
QString Q_BuscaOPAtiva(); // :sequencial_produto, :id_linha_producao, :id_destino_abate, :data_producao
QString Q_InsereLoteSeparacao();
QString Q_AlteraPreEtiqueta();
QString keepLot();              // :id_lote_separacao, :peso, :situacao
QString closeLot();             // :id_lote_separacao
QString lastLotSequenceOfDay(); // :data_lote
QString lockLotSequences();     // on a shared server, until the box's unit ends

} // namespace lotsql
