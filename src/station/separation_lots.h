#pragma once

#include "box.h"
#include "query.h"
#include "rejection.h"

#include <optional>

class BoxUnit;

// Separation lots and sampling: boxes sold to destinations that ask for it are grouped into lots
// of one product and production day, and some of them are pulled off the line as samples. A box
// picked as a sample, or one that missed its place as a sample, is rejected but keeps its place in
// the lot: its lot and pre-label are written all the same, inside the box's unit.
class SeparationLots {
public:
    SeparationLots();

    std::optional<Rejection> place(const Box& box, BoxUnit& unit);

private:
    Query Q_DestinoOP, Q_LoteSeparacao, Q_LoteSeparacaoById, Q_PreEtiquetaQtdAmostra, Q_PreEtiqueta,
        Q_PreEtiquetaDaCaixa, Q_BuscaOPAtiva, Q_InsereLoteSeparacao, Q_AlteraPreEtiqueta;
    Query m_keepLot, m_closeLot, m_lockLotSequences, m_lastSequenceOfDay;
};
