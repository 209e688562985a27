#pragma once

#include <QString>

// The statements of the piece control: the slaughter destination that switches it on for an order
// item, and the traceability balance of pieces that limits each box (cycle check 13).
namespace cyclesql {

// :CODIGO_PRODUTO (text), :ID_ITEM_TABELA_PCP. One row for the item when it is an item of that
// product, none otherwise, with QUANTIDADE_PC_RESTANTE: the number of pieces the item may still put
// into boxes, round(entered - (product output + group output + composition), 2), never null.
//
// With I the item, T its order, P its product and F its traceability factor
// (fator_rastreabilidade_desossa):
//   product output pieces of the box records of P in T;
//   group output   round(G * F, 2), G the pieces of the box records of T of the other products of
//                  P's group whose item belongs to T, each divided by that item's factor (a null
//                  factor counts as 1, a factor 0 leaves the pieces as they are); 0 when F is null;
//   composition    the most pieces one product put into boxes of T among the products of the
//                  groups listed for P in familia_composicao_produto, plus the pieces in boxes of
//                  T of the products listed there for P's group;
//   entered        F * (A + B + C + D), 0 when F is null, where
//                  A, B  pieces of the deboning weighings of T's production orders on deboning
//                        lines (tipo_processo 'D'), of raw materials of P's group (A) or not (B);
//                  C     pieces of the carcass weighings on slaughter lines (tipo_processo 'M') of
//                        the lots of the cattle purchases slaughtered on T's programming day in T's
//                        company, whose animal's classification fits the traceability model of the
//                        destination of the sales order ('N': EX or NR; 'S', 'B': EX);
//                  D     without a sales order: the pieces of the same carcass weighings, whatever
//                        the classification, once for each internal deboning destination
//                        (mercado_interno 1, tipo_destino 'D').
// The sales order of the item is its order's, else its own (as the order item query reads it).
QString Q_ValidarEtiqueta();

// :ID_ORDEM_VENDA (null when the order item has none). At most one row, the slaughter destination
// whose piece control applies: the destination of that sales order; without a sales order the
// first internal deboning destination (mercado_interno 1, tipo_destino 'D', lowest
// id_destino_abate). Columns UTILIZA_CONTROLE_PECA, DATA_PRODUCAO_DATA_ABATE.
QString Q_DestinoPecas();

} // namespace cyclesql
