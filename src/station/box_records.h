#pragma once

#include "box.h"
#include "query.h"

#include <QString>
#include <QVariant>
#include <functional>

struct CycleContext;
class BoxUnit;

// What a box leaves in the database: the box record (VELDA_PCP.LOTE_ENTRADA) of an accepted box,
// the completion of its item, and the production record (VELDA_PCP.PRODUCAO_AUTOMATICA) that
// every box gets, accepted or not.
class BoxRecords {
public:
    BoxRecords(const CycleContext& context, Query& plantParameters);

    // The box record, with its number; a number that cannot be drawn leaves the box without one
    // and says why through `problem`. Returns the box number.
    QString insertBoxRecord(Box& box, BoxUnit& unit);
    // Closes the box's item once its boxes reach the quantity to produce (`VerificaQuantidadeProduzida`).
    void closeItemWhenComplete(const Box& box);
    // The production record of a box: its reading, the pre-label it names (or Null), the
    // message ("Gerado Lote Entrada" or the error text) and what is known of its order and day.
    // Returns the record's id_producao_automatica.
    double insertProductionRecord(const Box& box, const QVariant& preLabel, const QString& message,
                                  BoxUnit& unit);

    std::function<void(QString)> log;
    std::function<void(QString)> problem;

private:
    const CycleContext& m_context;
    Query& Q_Parametros;
    Query Q_InsereLoteEntrada, Q_InsereProducao_Automatica;
    Query m_nextBoxRecordId, m_nextProductionRecordId, m_producedQuantity, m_closeItem;
};
