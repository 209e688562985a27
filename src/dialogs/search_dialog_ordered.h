#pragma once

#include "word_search_dialog.h"

#include <QVariant>

// The search dialog that opens its caller's query in a given order: it returns the value of one
// column of the chosen row. A search that finds one row takes it at once; a click on a column's
// title orders the rows by that column; the column ROWID is neither shown nor searched.
class TF_PesquisaGlobal5 : public WordSearchDialog {
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);

    // `resultField`, `defaultOperator` and `defaultField` count from 1; `orderField` names a
    // column of the query's result (empty: the query's own order). The value of the result column
    // of the chosen row is returned and put in `result`; Null (an invalid QVariant) on cancel.
    // Throws when the query cannot be opened or the columns are not in its result.
    QVariant Open(const QString& sql, int resultField, QVariant& result,
                  const QString& orderField = QString(), SearchStyle style = SearchStyle::WordSearch,
                  int defaultOperator = 1, int defaultField = 1);

protected:
    void takeChoice() override;

private:
    int m_resultField = 1;
    QVariant m_choice;
};
