#pragma once

#include "box.h"
#include "label_job.h"
#include "query.h"

#include <QString>
#include <memory>

struct CycleContext;

// The label of an accepted box: which layout it prints with, and the request handed to the label
// job. The cycle never waits for the job; the line's answer does not wait for the label.
class BoxLabel {
public:
    BoxLabel(const CycleContext& context, const Query& parameters, const Query& boxLine);

    // The box's layout: its order item's (the reprocess one on a reprocess line when the plant
    // asks for it), else its material's while that is active; 0 when there is none.
    double BuscaLayoutImpressao(const Box& box);

    // Starts the label job of the box; nothing for a box without product code. Throws when the
    // request cannot be made (the box then also counts as rejected with ERROR_9992).
    void ImprimeEtiquetaCaixa(const Box& box, const QString& boxNumber);

    // The completion of the last label job asked for.
    std::shared_ptr<const LabelCompletion> v_gera_etiqueta;

private:
    const CycleContext& m_context;
    const Query& Q_Parametros;
    const Query& Q_LinhaProducao;
    Query Q_Layout_Ordem, Q_Layout;
};
