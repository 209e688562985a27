#pragma once

#include "box.h"
#include "query.h"
#include "rejection.h"

#include <functional>
#include <optional>

struct CycleContext;
class BoxUnit;

// The order and item of a box on its line, and what the item gives the box: its limits, dates,
// tare and piece control (the order search `BuscaOrdemProducao` and the item `BuscaDetalhesProduto`
// with `DefineDatas` and `CalculaTara`).
class OrderLookup {
public:
    // `plantParameters` is the cycle's Q_Parametros, reopened here for every box.
    OrderLookup(const CycleContext& context, Query& plantParameters);

    // Fills the box's order, item, dates, limits, tare and piece control, or says why the box has
    // no order to go to (ERROR_0006, ERROR_0016). The order search writes the candidate orders into
    // the key table, inside the box's unit.
    std::optional<Rejection> find(Box& box, BoxUnit& unit);

    // The stock location of the box's order, for a box whose process and line give none.
    QVariant orderStockLocation() const;

    // A lookup that fails without stopping the box (the piece control's destination) says why here.
    std::function<void(QString)> problem;

private:
    void searchOrder(const Box& box, const QDate& day, BoxUnit& unit);
    Rejection missingOrder(const Box& box);
    void setDates(Box& box, const QDate& day);
    void setExpiry(Box& box);
    void loadTare(Box& box);
    bool pieceControlInForce(const Box& box);

    const CycleContext& m_context;
    Query& Q_Parametros;
    Query Q_OrdemProducaoDefault, Q_Prioridade_OP, Q_OrdemProducao, Q_DetalhesProduto, Q_Tara;
    Query m_itemState, m_closedItemOfProduct, m_pieceControlDestination;
};
