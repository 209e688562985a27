#pragma once

#include <QString>

// The statement that loads a work station's scale and reader parameters: the station header
// (VELDA_PCP.PARAMETRO_BALANCA P), its scale items (PARAMETRO_BALANCA_ITEM PBI, outer-joined) and
// the scale model (BALANCA B, outer-joined). An item column that is null takes the header's value.
enum class ScaleItemFilter {
    DefaultItemOnly,  // the station's default item; no :ITEM_BALANCA parameter (the window's query)
    DefaultItemBound, // the default item, with :ITEM_BALANCA bound but not filtering
    GivenItem,        // the item :ITEM_BALANCA
};

QString scaleParametersSql(ScaleItemFilter filter, bool withWeighingSequenceColumns);
