/*
 * Lets the user search a query's result by a word in one column, sort it and choose a row.
 * Searches and title clicks both rewrite the statement in m_lines and hand it to openLines(),
 * which runs it, reloads the model and lays out the grid. setUpPanel() takes its fields from the
 * loaded result, so a statement has to be opened first; finish() drops the result and the
 * statement afterwards. Choices from the button, the menu, Enter or a double click end in
 * chooseCurrent().
 */
#include "word_search_dialog.h"

#include "application_errors.h"
#include "database_error.h"
#include "dialog_widgets.h"
#include "search_query_text.h"
#include "search_result_model.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The hourglass while the database works.
class WaitCursor {
public:
    // Qt stacks override cursors, so each one set needs exactly one restore. The destructor sees
    // to that even when the query throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

using dialogwidgets::isEnter;
using dialogwidgets::panel;

using dialogwidgets::flatButton;

} // namespace

WordSearchDialog::WordSearchDialog(const Behaviour& behaviour, QWidget* parent)
    : QDialog(parent), m_behaviour(behaviour), m_model(new SearchResultModel(this)) {
    setWindowTitle(QStringLiteral("Pesquisa "));
    // The menus attach to the grid and the search text, so the widgets must exist first. The grid
    // in turn needs m_model, which the initialiser list has already created.
    buildWidgets();
    buildMenus();
}

WordSearchDialog::~WordSearchDialog() = default;

void WordSearchDialog::buildWidgets() {
    auto* layout = new QVBoxLayout(this);

    ToolBar1 = panel(this, QStringLiteral("ToolBar1"));
    auto* tools = new QHBoxLayout(ToolBar1);
    tools->setContentsMargins(0, 0, 0, 0);
    B_OK = flatButton(ToolBar1, QStringLiteral("B_OK"), QStringLiteral("&OK"));
    B_Cancela = flatButton(ToolBar1, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"));
    B_Localiza = flatButton(ToolBar1, QStringLiteral("B_Localiza"), m_behaviour.searchCaption,
                            QStringLiteral("Localiza um registro"));
    tools->addWidget(B_OK);
    tools->addWidget(B_Cancela);
    tools->addWidget(B_Localiza);
    tools->addStretch();
    layout->addWidget(ToolBar1);

    pnlPesquisa = panel(this, QStringLiteral("pnlPesquisa"));
    auto* search = new QVBoxLayout(pnlPesquisa);
    search->setContentsMargins(0, 0, 0, 0);
    auto* fields = new QHBoxLayout;
    ComboBox1 = new QComboBox(pnlPesquisa);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(pnlPesquisa);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(m_behaviour.operators);
    Word_Search = new QLineEdit(pnlPesquisa);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    fields->addWidget(ComboBox1);
    fields->addWidget(ComboBox2);
    fields->addWidget(Word_Search, 1);
    search->addLayout(fields);

    auto* options = new QHBoxLayout;
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), pnlPesquisa);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), pnlPesquisa);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), pnlPesquisa);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    RadioMaiuscula->setChecked(true);
    options->addWidget(RadioMaiuscula);
    options->addWidget(RadioMinuscula);
    options->addWidget(RadioIdentico);
    options->addStretch();

    pnlAtivo = panel(pnlPesquisa, QStringLiteral("pnlAtivo"));
    auto* active = new QHBoxLayout(pnlAtivo);
    active->setContentsMargins(0, 0, 0, 0);
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    active->addWidget(chkAtivos);
    active->addWidget(chkInativos);
    // Starts hidden; a dialog that offers the active and inactive boxes has to show it.
    pnlAtivo->hide();
    options->addWidget(pnlAtivo);
    search->addLayout(options);
    layout->addWidget(pnlPesquisa);

    pnlMultiplasSelecao = panel(this, QStringLiteral("pnlMultiplasSelecao"));
    auto* ticks = new QHBoxLayout(pnlMultiplasSelecao);
    ticks->setContentsMargins(0, 0, 0, 0);
    b_SelecionarTodos = flatButton(pnlMultiplasSelecao, QStringLiteral("b_SelecionarTodos"),
                                   QStringLiteral("Selecionar Todos"), QStringLiteral("Selecionar Todos"));
    b_DesmarcarTodos = flatButton(pnlMultiplasSelecao, QStringLiteral("b_DesmarcarTodos"),
                                  QStringLiteral("Desmarcar Todos"), QStringLiteral("Desmarcar Todos"));
    b_InverterSelecao = flatButton(pnlMultiplasSelecao, QStringLiteral("b_InverterSelecao"),
                                   QStringLiteral("Inverter Seleção"), QStringLiteral("Inverter Seleção"));
    ticks->addWidget(b_SelecionarTodos);
    ticks->addWidget(b_DesmarcarTodos);
    ticks->addWidget(b_InverterSelecao);
    ticks->addStretch();
    // Also starts hidden, since its buttons act on ticks and do nothing while the model has
    // ticking off.
    pnlMultiplasSelecao->hide();
    layout->addWidget(pnlMultiplasSelecao);

    grd = dialogwidgets::rowGrid(this, m_model);
    // Without clickable sections the header sends no sectionClicked, and sorting by title below
    // would not work.
    grd->horizontalHeader()->setSectionsClickable(true);
    // The selected row in white on dark blue, whether or not the dialog has the focus.
    QPalette colours = grd->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, SearchResultModel::selectedRowBackground());
        colours.setColor(group, QPalette::HighlightedText, SearchResultModel::selectedRowText());
    }
    grd->setPalette(colours);
    layout->addWidget(grd, 1);
    resize(640, 420);

    connect(B_OK, &QToolButton::clicked, this, [this] { chooseCurrent(); });
    connect(B_Cancela, &QToolButton::clicked, this, &QDialog::reject);
    connect(B_Localiza, &QToolButton::clicked, this, &WordSearchDialog::B_LocalizaClick);
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { updateSearchEnabled(); });
    connect(b_SelecionarTodos, &QToolButton::clicked, this, [this] { m_model->tickAll(); });
    connect(b_DesmarcarTodos, &QToolButton::clicked, this, [this] { m_model->untickAll(); });
    connect(b_InverterSelecao, &QToolButton::clicked, this, [this] { m_model->invertTicks(); });
    // Runs under apperrors::guard because Qt does not support exceptions travelling out of a slot.
    connect(grd, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        apperrors::guard(this, [&] { rowDoubleClicked(index.row()); });
    });
    connect(grd->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (m_behaviour.ordersByTitleClick)
            apperrors::guard(this, [&] { orderByTitle(section); });
    });
    // The filter gets Enter before the line edit does, and so before it could climb to
    // keyPressEvent() and choose a row.
    Word_Search->installEventFilter(this);
    updateSearchEnabled();
}

// The menus show the keys; the keys themselves are read by keyPressEvent and eventFilter, so
// Enter means "Localizar" in the search text and OK everywhere else.
void WordSearchDialog::buildMenus() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_localizar =
        PopupMenu1->addAction(QStringLiteral("&Localizar"), this, &WordSearchDialog::B_LocalizaClick);
    m_localizar->setShortcut(QKeySequence(Qt::Key_F3));
    m_ok = PopupMenu1->addAction(QStringLiteral("OK"), this, [this] { chooseCurrent(); });
    m_ok->setShortcut(QKeySequence(Qt::Key_Return));
    m_cancela = PopupMenu1->addAction(QStringLiteral("Cancela"), this, &QDialog::reject);
    m_cancela->setShortcut(QKeySequence(Qt::Key_Escape));

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    m_localizarTexto =
        PopupMenu2->addAction(QStringLiteral("Localizar"), this, &WordSearchDialog::B_LocalizaClick);
    m_localizarTexto->setShortcut(QKeySequence(Qt::Key_Return));

    for (QAction* action : {m_localizar, m_ok, m_cancela, m_localizarTexto})
        action->setShortcutContext(Qt::WidgetShortcut); // live only while its menu is open

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });
    grd->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position relative to its viewport, so it is mapped from there and
    // not from the grid, whose header would shift the menu.
    connect(grd, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(grd->viewport()->mapToGlobal(at)); });
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(Word_Search->mapToGlobal(at)); });
    // Repeated here because the call in buildWidgets() came before these actions existed.
    updateSearchEnabled();
}

// Keeps the button and both menu entries in step with the search text. The text is not trimmed, so
// a single space already enables them. The null test is for the first call, made before
// buildMenus().
void WordSearchDialog::updateSearchEnabled() {
    const bool enabled = !Word_Search->text().isEmpty();
    B_Localiza->setEnabled(enabled);
    for (QAction* action : {m_localizar, m_localizarTexto})
        if (action)
            action->setEnabled(enabled);
}

void WordSearchDialog::keyPressEvent(QKeyEvent* event) {
    if (isEnter(event)) {
        chooseCurrent();
    } else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        reject();
    } else if (event->key() == Qt::Key_F3 && event->modifiers() == Qt::NoModifier) {
        // F3 does nothing when there is no text to look for, or when setUpPanel() has hidden the
        // search button.
        if (m_localizar->isEnabled() && B_Localiza->isVisible())
            B_LocalizaClick();
    } else {
        QDialog::keyPressEvent(event);
    }
}

bool WordSearchDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Word_Search && event->type() == QEvent::KeyPress &&
        isEnter(static_cast<QKeyEvent*>(event))) {
        if (m_localizarTexto->isEnabled())
            B_LocalizaClick();
        // Enter is swallowed even when the search is disabled; otherwise an empty search text
        // would let it reach the dialog and choose the current row.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Runs a statement and makes it the current one. `searchValue` goes into each parameter named
// searchquery::valueParameter, in any letter case; a statement without that parameter simply
// ignores it.
void WordSearchDialog::openLines(const QStringList& lines, const QVariant& searchValue) {
    const WaitCursor hourglass;
    m_query.setSqlLines(lines);
    for (Param& param : m_query.params())
        if (param.name.compare(searchquery::valueParameter, Qt::CaseInsensitive) == 0)
            param.value = searchValue;
    m_query.open();
    // Remembered only after open() has succeeded. If it throws, m_lines still holds the last
    // statement that worked, and the next search or sort starts from that.
    m_lines = lines;
    m_searchValue = searchValue;
    m_model->load(m_query);
    // Kept apart from the model, so the count is still there after finish() has cleared the rows.
    m_lastRowCount = m_model->rowCount();
    if (m_behaviour.gridDataColumns > 0 || m_behaviour.hidesRowId) {
        const QStringList columns = m_model->resultColumns();
        int shownData = 0;
        // Starts at 0 without ticks and at 1 with them, so the tick column is never hidden here. A
        // hidden ROWID does not use up the limit: with hidesRowId, gridDataColumns 2 and columns
        // ROWID, CODE, NAME, PRICE, the grid shows CODE and NAME, and PRICE as the third is
        // hidden. A limit of 0 means no limit.
        for (int column = m_model->tickColumn() + 1; column < m_model->columnCount(); ++column) {
            const QString& name = columns.value(m_model->resultColumnOf(column));
            bool hidden = m_behaviour.hidesRowId && name.compare(u"ROWID", Qt::CaseInsensitive) == 0;
            if (!hidden && m_behaviour.gridDataColumns > 0)
                hidden = ++shownData > m_behaviour.gridDataColumns;
            grd->setColumnHidden(column, hidden);
        }
    }
    fitColumns();
    // The first row becomes current, in its first column after the ticks, so Enter can choose it
    // straight away.
    if (m_model->rowCount() > 0)
        grd->setCurrentIndex(m_model->index(0, m_model->tickColumn() + 1));
}

// Uses a query of its own, so m_query and the rows in the grid stay as they are. Names are
// collected by position, which keeps duplicates.
QStringList WordSearchDialog::resultColumnsOf(const QStringList& lines) {
    Query probe(searchquery::withoutRows(lines).join(u'\n'));
    probe.open();
    QStringList columns;
    for (int c = 0; c < probe.fieldCount(); ++c)
        columns << probe.field(c).name();
    return columns;
}

// More than three columns are sized to their contents; fewer share the grid's width.
void WordSearchDialog::fitColumns() {
    QHeaderView* header = grd->horizontalHeader();
    // Counts the whole result, including "SEL" and hidden columns: four columns with two hidden
    // are still sized to contents, while exactly three stretch. The tick column is sized to its
    // contents in either case.
    const bool toContents = m_model->resultColumns().size() > 3;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const bool ticks = column == m_model->tickColumn();
        header->setSectionResizeMode(column, toContents || ticks ? QHeaderView::ResizeToContents
                                                                 : QHeaderView::Stretch);
    }
}

// Fills the search fields from the loaded result, leaving out the ROWID column when it is hidden
// and the names in `leftOut`. `defaultField` and `defaultOperator` count from 1.
void WordSearchDialog::setUpPanel(SearchStyle style, int defaultField, int defaultOperator,
                                  const QStringList& leftOut, const QString& text) {
    m_searchable.clear();
    for (const QString& column : m_model->resultColumns()) {
        const bool rowId = m_behaviour.hidesRowId && column.compare(u"ROWID", Qt::CaseInsensitive) == 0;
        if (!rowId && !leftOut.contains(column, Qt::CaseInsensitive))
            m_searchable << column;
    }
    ComboBox1->clear();
    ComboBox1->addItems(m_searchable);
    // With five fields, 3 selects index 2, 0 is raised to index 0 and 9 is lowered to index 4. The
    // inner qMax keeps the upper bound from falling to -1 when there are no fields.
    ComboBox1->setCurrentIndex(qBound(0, defaultField - 1, qMax(0, int(ComboBox1->count()) - 1)));
    ComboBox2->setCurrentIndex(qBound(0, defaultOperator - 1, int(ComboBox2->count()) - 1));
    RadioMaiuscula->setChecked(true);
    // A changed text fires textChanged, which updates the search button and the menu entries.
    Word_Search->setText(text);
    const bool wordSearch = style == SearchStyle::WordSearch;
    pnlPesquisa->setVisible(wordSearch);
    B_Localiza->setVisible(wordSearch);
    m_localizar->setVisible(wordSearch);
    if (wordSearch)
        Word_Search->setFocus();
    else
        grd->setFocus();
}

// Empties everything tied to the last statement. With m_lines empty, a later title click returns
// at once in orderByTitle().
void WordSearchDialog::finish() {
    m_query.close();
    m_model->clear();
    m_lines.clear();
    m_searchValue = QVariant();
}

int WordSearchDialog::currentRow() const {
    const QModelIndex current = grd->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// `field` counts from 1: with four columns, 1 to 4 pass, while 0 and 5 throw an error that names
// the number.
void WordSearchDialog::checkResultField(int field, int columns) {
    if (field < 1 || field > columns)
        throw DatabaseError(DatabaseError::Category::NotFound,
                            QStringLiteral("A consulta não tem a coluna de resultado %1.").arg(field));
}

// The shared entry for the button, both menus, F3 and Enter in the text, so each of them gets the
// same error handling.
void WordSearchDialog::B_LocalizaClick() {
    apperrors::guard(this, [&] { runSearch(); });
}

// Builds a condition from the chosen field, operator, letter case and text, then reruns the
// statement with it. maySearch() can call the search off before anything changes.
void WordSearchDialog::runSearch() {
    if (!maySearch())
        return;
    const QString column = searchquery::quotedColumn(ComboBox1->currentText(), m_searchable);
    const auto letterCase = RadioMinuscula->isChecked()  ? searchquery::LetterCase::Lower
                            : RadioIdentico->isChecked() ? searchquery::LetterCase::AsTyped
                                                         : searchquery::LetterCase::Upper;
    const searchquery::Condition condition =
        searchquery::condition(column, letterCase, ComboBox2->currentText(), Word_Search->text());
    // extraCondition() is joined on directly, so it must bring its own leading space and
    // connecting word.
    const QString where = QStringLiteral("WHERE ") + condition.sql + extraCondition();
    // The value to look for travels separately from the SQL text and is set as a parameter by
    // openLines().
    openLines(searchquery::withWhereLine(m_lines, where), condition.value);
    // Sent before the row may be taken below, so listeners learn the count while the dialog is
    // still open.
    emit searched(m_lastRowCount);
    if (m_behaviour.oneRowTakesAtOnce && m_lastRowCount == 1)
        chooseCurrent();
}

void WordSearchDialog::orderByTitle(int section) {
    // The section is a model column; the tick column maps to -1 and so cannot be sorted by.
    const int column = m_model->resultColumnOf(section);
    if (column < 0 || m_lines.isEmpty())
        return;
    // Checked against the whole result and not m_searchable, so columns left out of the search can
    // still be sorted by.
    const QString quoted =
        searchquery::quotedColumn(m_model->resultColumns()[column], m_model->resultColumns());
    // The last search value is passed again because the statement may still hold the search
    // condition that needs it. The sorted statement then becomes m_lines.
    openLines(searchquery::withOrderBy(m_lines, quoted), m_searchValue);
}

void WordSearchDialog::rowDoubleClicked(int) {
    chooseCurrent();
}

void WordSearchDialog::chooseCurrent() {
    // takeChoice() comes first: if it throws, accept() is skipped and the dialog stays open.
    apperrors::guard(this, [&] {
        takeChoice();
        accept();
    });
}
