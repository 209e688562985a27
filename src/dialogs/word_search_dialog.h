#pragma once

#include "query.h"
#include "search_parameters.h"

#include <QDialog>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;
class SearchResultModel;

// What the search dialogs that search by a column share: the search panel (column, comparison,
// text, letter case), the tool bar, the grid over the rows of the dialog's query, the keys and
// pop-up menus, and the search itself. Each dialog builds its own query text around its caller's,
// opens it through openLines() and says what OK returns (takeChoice).
class WordSearchDialog : public QDialog {
    Q_OBJECT

public:
    ~WordSearchDialog() override;

    // --- Components, by their names ---------------------------------------------------------
    QFrame* pnlPesquisa = nullptr;
    QComboBox* ComboBox1 = nullptr; // the columns to search in
    QComboBox* ComboBox2 = nullptr; // the comparisons
    QLineEdit* Word_Search = nullptr;
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;
    QFrame* pnlAtivo = nullptr;
    QCheckBox* chkAtivos = nullptr;
    QCheckBox* chkInativos = nullptr;
    QFrame* ToolBar1 = nullptr;
    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QToolButton* B_Localiza = nullptr;
    QFrame* pnlMultiplasSelecao = nullptr;
    QToolButton* b_SelecionarTodos = nullptr;
    QToolButton* b_DesmarcarTodos = nullptr;
    QToolButton* b_InverterSelecao = nullptr;
    QTableView* grd = nullptr;
    // The pop-up menu of the dialog ("&Localizar" F3, "OK" Enter, "Cancela" Esc) and of the
    // search text ("Localizar" Enter).
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;

    // The dialog's query on "Data_Base" and the rows it offers.
    Query& query() { return m_query; }
    SearchResultModel& model() { return *m_model; }
    // The rows of the last search that ran (0 before any).
    int lastRowCount() const { return m_lastRowCount; }

public slots:
    // The search: the chosen column compared with the search text, the rows reopened.
    void B_LocalizaClick();

signals:
    // A search ran and its rows are shown.
    void searched(int rowCount);

protected:
    struct Behaviour {
        QStringList operators;          // the comparison list, in its order
        QString searchCaption;          // the search button
        bool hidesRowId = false;        // the column ROWID is neither shown nor searched
        bool oneRowTakesAtOnce = false; // a search with exactly one row is OK at once
        bool ordersByTitleClick = false;
        int gridDataColumns = 0; // at most this many data columns shown; 0 for all
    };
    WordSearchDialog(const Behaviour& behaviour, QWidget* parent);

    // Opens the query on these lines, with the search value bound when the text has its
    // parameter, and shows its rows; the lines and the value become the current ones. Throws when
    // the database refuses it; the rows shown stay as they were.
    void openLines(const QStringList& lines, const QVariant& searchValue = QVariant());
    // The result columns of a query text, from a run that returns no rows.
    QStringList resultColumnsOf(const QStringList& lines);
    // Lists the searchable columns (all but `leftOut`), preselects the column and the comparison
    // (counted from 1), shows or hides the search panel by the style, clears the letter case and
    // puts `text` in the search box.
    void setUpPanel(SearchStyle style, int defaultField, int defaultOperator, const QStringList& leftOut,
                    const QString& text = QString());
    // Closes the query and lets go of its rows.
    void finish();
    int currentRow() const;
    const QStringList& currentLines() const { return m_lines; }
    // Throws unless `field` (from 1) is a column of `columns`.
    static void checkResultField(int field, int columns);

    // OK: the subclass keeps what the chosen row gives; it may throw to keep the dialog open.
    virtual void takeChoice() = 0;
    // May the search run now (the report dialog asks for a situation first)?
    virtual bool maySearch() { return true; }
    // What the subclass adds to the WHERE line (the active filter).
    virtual QString extraCondition() { return QString(); }
    // A double click on a row: OK.
    virtual void rowDoubleClicked(int row);

    // OK (the tool bar's, Enter's, the menu's): takeChoice() then accept, errors reported.
    void chooseCurrent();
    // The search behind B_LocalizaClick, throwing what the database refuses.
    void runSearch();

    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    void buildMenus();
    void fitColumns();
    void orderByTitle(int section);
    void updateSearchEnabled();

    Behaviour m_behaviour;
    Query m_query;
    SearchResultModel* m_model = nullptr;
    QStringList m_lines; // the query text now open, one element per line
    QVariant m_searchValue;
    QStringList m_searchable;
    int m_lastRowCount = 0;
    QAction* m_localizar = nullptr;
    QAction* m_ok = nullptr;
    QAction* m_cancela = nullptr;
    QAction* m_localizarTexto = nullptr;
};
