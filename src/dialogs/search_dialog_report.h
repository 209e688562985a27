#pragma once

#include "search_parameters.h"
#include "word_search_dialog.h"

#include <QStringList>
#include <exception>
#include <optional>

// The report search dialog: the caller fills `parametrosPesquisa`, Open() offers the rows of its
// query, filtered by the active flag when the query has one, and returns the chosen row's value,
// or with ticking the value of every ticked row. The parameters go back to their defaults after
// every opening, whatever its end.
class TF_PesquisaGlobal5Report : public WordSearchDialog {
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);

    TParametrosPesquisa parametrosPesquisa;

    // The texts of the returned column: of the chosen row, or of every ticked row; nullopt when
    // the user cancels. Throws when the query cannot be opened (the parameters are reset first).
    std::optional<QStringList> Open();

    // For a caller without a person at the screen: the next opening starts with this text in the
    // search box, so that its first search (on showing) looks for it. Used by one opening only.
    void setInitialSearchText(const QString& text) { m_initialText = text; }
    // Unattended, an opening whose first search does not end with exactly one row is cancelled at
    // once instead of waiting for the user, and a search the database refuses is thrown by Open
    // rather than shown. Kept until changed.
    void setUnattended(bool unattended) { m_unattended = unattended; }
    bool unattended() const { return m_unattended; }

protected:
    void showEvent(QShowEvent* event) override;
    void takeChoice() override;
    bool maySearch() override;
    QString extraCondition() override;
    void rowDoubleClicked(int row) override;

private:
    void searchOnShowing();
    void resetParameters() { parametrosPesquisa = TParametrosPesquisa(); }

    TParametrosPesquisa m_opened; // the parameters of the opening under way
    QString m_activeColumn;       // the result column of the active flag; empty without the filter
    QString m_initialText;
    bool m_unattended = false;
    bool m_searchOnShowing = false;
    std::exception_ptr m_unattendedFailure;
    QStringList m_choice;
};
