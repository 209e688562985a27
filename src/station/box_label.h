#pragma once

#include "box.h"
#include "label_request_journal.h"
#include "query.h"

#include <QString>
#include <memory>

struct CycleContext;

// The label of an accepted box: which layout it prints with, and the request made into the label
// and journalled in the box's unit. The printer's thread sends it; the line's answer does not wait
// for the printer.
class BoxLabel {
public:
    BoxLabel(const CycleContext& context, const Query& parameters, const Query& boxLine);

    // The box's layout: its order item's (the reprocess one on a reprocess line when the plant
    // asks for it), else its material's while that is active; 0 when there is none.
    double BuscaLayoutImpressao(const Box& box);

    // Makes and journals the box's label, in the box's unit; nothing for a box without product
    // code. Throws when the request cannot be made (the box then also counts as rejected with
    // ERROR_9992).
    JournalledRequest ImprimeEtiquetaCaixa(const Box& box, const QString& boxNumber);

    // The journal id of the last label asked for (0: none).
    qint64 v_gera_etiqueta = 0;

private:
    const CycleContext& m_context;
    const Query& Q_Parametros;
    const Query& Q_LinhaProducao;
    Query Q_Layout_Ordem, Q_Layout;
};
