#pragma once

#include <QString>

// How a search dialog opens: with its search panel (word search), or as a plain list whose grid
// has the focus.
enum class SearchStyle { WordSearch, ListOnly };

// What a caller sets on the report search dialog before opening it. Column and operator numbers
// count from 1; every field goes back to its default after each opening.
struct TParametrosPesquisa {
    QString Sql;             // the query whose rows are offered
    int ResultField = 1;     // the column whose value is returned
    int DefaultField = 2;    // the column preselected for searching
    int DefaultOperator = 3; // the comparison preselected ("Contendo")
    QString nomeCampoAtivo;  // the column that flags a row active (1) or inactive (0)
    SearchStyle Style = SearchStyle::WordSearch;
    bool utilizaMultiplasSelecao = false; // rows may be ticked and all ticked ones returned

    bool operator==(const TParametrosPesquisa&) const = default;
};
