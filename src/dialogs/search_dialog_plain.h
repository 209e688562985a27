#pragma once

#include "word_search_dialog.h"

#include <QVariant>

// The search dialog that opens its caller's query as it comes: it returns the value of one column
// of the chosen row. Its comparisons start with "Contendo"; a click on a column's title orders the
// rows by that column.
class TF_PesquisaGlobal2 : public WordSearchDialog {
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);

    // `resultField`, `defaultOperator` and `defaultField` count from 1. The value of the result
    // column of the chosen row is returned and put in `result`; Null (an invalid QVariant) on
    // cancel. Throws when the query cannot be opened or has no such result column.
    QVariant Open(const QString& sql, int resultField, QVariant& result,
                  SearchStyle style = SearchStyle::WordSearch, int defaultOperator = 1, int defaultField = 1);

protected:
    void takeChoice() override;

private:
    int m_resultField = 1;
    QVariant m_choice;
};
