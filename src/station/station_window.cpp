/*
 * Lays out the station window in code and keeps its widgets in step with a StationController,
 * which holds the station's state. Operator actions are passed to the controller; it answers with
 * signals, and the slots read its getters again and repaint. Selectors and check box are set with
 * their signals blocked, so that a repaint is not taken for an operator's action. The first show
 * loads the controller, and closing by the frame or by ending the dialog passes one gate that
 * refuses while the cycle runs. The list's model refers to the controller and has to be deleted
 * before it.
 */
#include "station_window.h"

#include "application_errors.h"
#include "error_table_report.h"
#include "label_preview_dialog.h"
#include "main_table_model.h"
#include "report_preview.h"
#include "row_colours.h"
#include "station_controller.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The window's fonts are Tahoma; where it is not installed DejaVu Sans stands in.
QFont tahoma(qreal points, bool bold = false) {
    // The static's initialiser runs once, on the first call and before that call makes its font.
    // The substitution is application-wide, so fonts made elsewhere follow it too.
    static const bool substituted = [] {
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The plain label sets no font and inherits the window's, which is why the constructor sets the
// window's font before the widgets are built.
QLabel* label(const QString& text, QWidget* parent, bool bold = false) {
    auto* l = new QLabel(text, parent);
    if (bold)
        l->setFont(tahoma(9, true));
    return l;
}

// The colour shows only on a widget with autoFillBackground on, which the swatches and the start
// panel have. The start panel needs the disabled group as well, being disabled while the station
// is not ready.
void fill(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour); // every colour group, the disabled one too
    widget->setPalette(palette);
}

QFrame* swatch(const char* name, const QColor& colour, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFixedSize(12, 12);
    frame->setFrameShape(QFrame::Box);
    frame->setAutoFillBackground(true);
    fill(frame, colour);
    return frame;
}

// Must stay equal to the controller's text for a stopped station: showProgress compares with it to
// choose the colour.
const QString kStopped = QStringLiteral("Parado");

} // namespace

// --- Life cycle -----------------------------------------------------------------------------------

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget* parent)
    : TF_ProducaoAutomatizada(std::make_unique<StationController>(), parent) {}

// A null controller is replaced by a default one, so m_controller can be used without a check from
// here on. The widgets must exist before connectController, which takes their addresses, and
// before showState, which fills them.
TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(std::unique_ptr<StationController> controller,
                                                 QWidget* parent)
    : QDialog(parent),
      m_controller(controller ? std::move(controller) : std::make_unique<StationController>()) {
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setFont(tahoma(9));
    buildWidgets();
    connectController();
    showCloseButton(true);
    setWindowState(Qt::WindowMaximized);
    // Paints the state before anything is loaded, with the start panel not ready; showEvent paints
    // again after the load.
    showState();
    showProgress(m_controller->progressText());
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada() {
    // A running cycle reads the controller until it ends: the controller stops it and waits for it
    // while every widget is still in place, after the window has stopped listening.
    m_controller->disconnect(this);
    // The view lets go of the model, then the model goes while the controller it refers to still
    // exists. Left to the window as its parent, the model would be deleted after the controller,
    // since child objects go after the members.
    cxGrid1->setModel(nullptr);
    delete m_model;
    m_controller.reset();
}

// --- Layout ---------------------------------------------------------------------------------------

void TF_ProducaoAutomatizada::buildWidgets() {
    // Widgets and layouts are owned through their Qt parents; the nested layouts get theirs when
    // they are added to the root. Nothing is connected yet, so the values set here reach no
    // handler.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(4);

    // Top bar: line, date, work station and the start panel; the progress text below them.
    auto* top = new QGridLayout;
    top->setHorizontalSpacing(10);
    top->setVerticalSpacing(2);
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setMinimumWidth(320);
    cxDateEdit1 = new QDateEdit(this);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    cxDateEdit1->setCalendarPopup(true);
    cxDateEdit1->setMinimumWidth(120);
    edtestacao = new QLineEdit(this);
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    edtestacao->setEnabled(false);
    edtestacao->setMinimumWidth(180);
    top->addWidget(label(QStringLiteral("Linha de Produção"), this), 0, 0);
    top->addWidget(DBLookupComboBox1, 1, 0);
    top->addWidget(label(QStringLiteral("Data de Produção"), this), 0, 1);
    top->addWidget(cxDateEdit1, 1, 1);
    top->addWidget(label(QStringLiteral("Estação de Trabalho"), this), 0, 2);
    top->addWidget(edtestacao, 1, 2);
    // The empty column 3 takes the spare width and so pushes the start panel, in column 4 across
    // both rows, to the right edge.
    top->setColumnStretch(3, 1);

    pnInicio = new QFrame(this);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setAutoFillBackground(true);
    pnInicio->setFixedSize(170, 48);
    auto* panelLayout = new QVBoxLayout(pnInicio);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    btnInicio = new QPushButton(QStringLiteral("Iniciar"), pnInicio);
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    // A flat button draws no face of its own while it is not pressed, so the panel's colour behind
    // it shows the state.
    btnInicio->setFlat(true);
    btnInicio->setFont(tahoma(14, true));
    btnInicio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Set without a colour group, so the caption is white in the disabled group too.
    QPalette white = btnInicio->palette();
    white.setColor(QPalette::ButtonText, Qt::white);
    btnInicio->setPalette(white);
    panelLayout->addWidget(btnInicio);
    top->addWidget(pnInicio, 0, 4, 2, 1);
    root->addLayout(top);

    edtprogresso = new QLineEdit(this);
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    edtprogresso->setReadOnly(true);
    QFont big = tahoma(9);
    // Replaces the 9 points given above: a font holds its size either in points or in pixels.
    big.setPixelSize(32);
    edtprogresso->setFont(big);
    root->addWidget(edtprogresso);

    pnlLigacoes = new QFrame(this);
    pnlLigacoes->setObjectName(QStringLiteral("pnlLigacoes"));
    auto* links = new QHBoxLayout(pnlLigacoes);
    links->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item; showLinks inserts its tags in front of it, which keeps them
    // to the left.
    links->addStretch(1);
    root->addWidget(pnlLigacoes);

    // Centre: the list, and the tool bar on its right.
    auto* centre = new QHBoxLayout;
    m_model = new MainTableModel(*m_controller, this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(m_model);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without scroll bars the viewport's width does not change as rows come in, so the column
    // widths hold until the window is resized. The list still scrolls by wheel and keys.
    cxGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setWordWrap(true);
    cxGrid1->setCornerButtonEnabled(false);
    cxGrid1->verticalHeader()->hide();
    // Together with the word wrap this lets a row grow in height when a long text does not fit its
    // column.
    cxGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The operator cannot drag the columns; fitColumns sets their widths.
    cxGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    cxGrid1->horizontalHeader()->setHighlightSections(false);
    cxGrid1->horizontalHeader()->setMinimumSectionSize(16);
    // The viewport is watched and not the view, because its width is the one the columns share;
    // eventFilter answers its resizes.
    cxGrid1->viewport()->installEventFilter(this);
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    centre->addWidget(cxGrid1, 1);
    // The list's row actions, in its context menu; they act on the current row.
    actVerEtiqueta = new QAction(QStringLiteral("Ver etiqueta"), this);
    actVerEtiqueta->setObjectName(QStringLiteral("actVerEtiqueta"));
    actReimprimirEtiqueta = new QAction(QStringLiteral("Reimprimir etiqueta"), this);
    actReimprimirEtiqueta->setObjectName(QStringLiteral("actReimprimirEtiqueta"));

    auto* tools = new QVBoxLayout;
    btnatualizar = new QToolButton(this);
    btnatualizar->setObjectName(QStringLiteral("btnatualizar"));
    btnatualizar->setToolTip(QStringLiteral("Atualiza Informações"));
    btnatualizar->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnTabelaErros = new QToolButton(this);
    btnTabelaErros->setObjectName(QStringLiteral("btnTabelaErros"));
    btnTabelaErros->setToolTip(QStringLiteral("Tabela de Erros PLC/ERP"));
    btnTabelaErros->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    for (QToolButton* button : {btnatualizar, btnTabelaErros}) {
        button->setAutoRaise(true); // flat
        button->setIconSize(QSize(32, 32));
        tools->addWidget(button);
    }
    tools->addStretch(1);
    centre->addLayout(tools);
    root->addLayout(centre, 1);

    // Legend bar.
    auto* legend = new QHBoxLayout;
    legend->setSpacing(6);
    pnERROR_9999 = swatch("pnERROR_9999", rowcolours::pnERROR_9999, this);
    pnERROR_0005 = swatch("pnERROR_0005", rowcolours::pnERROR_0005, this);
    cbMonitorar = new QCheckBox(QStringLiteral("Monitorar"), this);
    cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    cbReiniciaThread = new QCheckBox(QStringLiteral("Reiniciar Processo Automaticamente"), this);
    cbReiniciaThread->setObjectName(QStringLiteral("cbReiniciaThread"));
    cbReiniciaThread->setChecked(false);
    cbReiniciaThread->setVisible(false);
    legend->addWidget(label(QStringLiteral("Legendas:"), this, true));
    legend->addWidget(pnERROR_9999);
    legend->addWidget(label(QStringLiteral("Erros gerais"), this));
    legend->addSpacing(12);
    legend->addWidget(pnERROR_0005);
    legend->addWidget(label(QStringLiteral("Caixa já utilizada"), this));
    legend->addSpacing(24);
    legend->addWidget(label(QStringLiteral("F10"), this, true));
    legend->addWidget(label(QStringLiteral("- Parar Automação Asuan"), this));
    legend->addSpacing(24);
    legend->addWidget(cbMonitorar);
    legend->addWidget(cbReiniciaThread);
    legend->addStretch(1);
    root->addLayout(legend);

    // Bottom: the monitoring log, shown while "Monitorar" is ticked.
    pnlLog = new QFrame(this);
    pnlLog->setObjectName(QStringLiteral("pnlLog"));
    // The frame keeps its height and only the memo inside it is hidden, so ticking "Monitorar"
    // does not move the list.
    pnlLog->setFixedHeight(83);
    auto* logLayout = new QVBoxLayout(pnlLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    mmMonitorar = new QPlainTextEdit(pnlLog);
    mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));
    mmMonitorar->setReadOnly(true);
    // As the controller's memo: the recent lines only, the line log has them all.
    mmMonitorar->setMaximumBlockCount(StationController::kMemoLines);
    // Takes over the lines the controller already holds; later ones are appended one by one
    // through monitorLineAdded.
    mmMonitorar->setPlainText(m_controller->monitorLines().join(u'\n'));
    mmMonitorar->setVisible(false);
    logLayout->addWidget(mmMonitorar);
    root->addWidget(pnlLog);
}

// --- The controller and the widgets ---------------------------------------------------------------

void TF_ProducaoAutomatizada::connectController() {
    StationController* c = m_controller.get();
    connect(c, &StationController::stateChanged, this, &TF_ProducaoAutomatizada::showState);
    // From the reading thread these arrive queued.
    connect(c, &StationController::progressChanged, this, &TF_ProducaoAutomatizada::showProgress);
    connect(c, &StationController::monitorLineAdded, mmMonitorar, &QPlainTextEdit::appendPlainText);
    connect(c, &StationController::monitorCleared, mmMonitorar, &QPlainTextEdit::clear);
    connect(c, &StationController::linesReloaded, this, &TF_ProducaoAutomatizada::fillLines);
    connect(c, &StationController::linkChanged, this, &TF_ProducaoAutomatizada::showLinks);
    // The box runs its own event loop, so the controller's emit does not return until the operator
    // has closed it, while timers and queued signals are still served in between.
    connect(c, &StationController::warningRaised, this, [this](const QString& text) {
        QMessageBox::warning(this, QStringLiteral(".:: Advertência ::."), text, QMessageBox::Ok);
    });

    // This signal also fires when code changes the index, so fillLines and showState block it;
    // otherwise a repaint would choose a line in the controller. The same holds for the date
    // below.
    connect(DBLookupComboBox1, &QComboBox::currentIndexChanged, this,
            [this, c](int row) { apperrors::guard(this, [&] { c->selectLine(row); }); });
    connect(cxDateEdit1, &QDateEdit::dateChanged, this,
            [this, c](const QDate& date) { apperrors::guard(this, [&] { c->setProductionDate(date); }); });
    connect(btnInicio, &QPushButton::clicked, this,
            [this, c] { apperrors::guard(this, [&] { c->toggleCycle(); }); });
    connect(btnatualizar, &QToolButton::clicked, this,
            [this, c] { apperrors::guard(this, [&] { c->refreshList(); }); });
    connect(btnTabelaErros, &QToolButton::clicked, this, &TF_ProducaoAutomatizada::btnTabelaErrosClick);
    connect(cbMonitorar, &QCheckBox::toggled, c, &StationController::setMonitoring);
    connect(cxGrid1, &QWidget::customContextMenuRequested, this, &TF_ProducaoAutomatizada::showRowMenu);
    connect(actVerEtiqueta, &QAction::triggered, this,
            [this] { apperrors::guard(this, [&] { showRowLabel(); }); });
    connect(actReimprimirEtiqueta, &QAction::triggered, this,
            [this] { apperrors::guard(this, [&] { reprintRowLabel(); }); });
    connect(cbReiniciaThread, &QCheckBox::toggled, c, &StationController::setRestartOption);

    // F10 whatever has the focus inside the window, as long as the start panel is enabled.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setContext(Qt::WindowShortcut);
    // Without this a held F10 would start and stop the cycle over and over.
    f10->setAutoRepeat(false);
    connect(f10, &QShortcut::activated, this,
            [this, c] { apperrors::guard(this, [&] { c->toggleCycleFromKey(); }); });
}

// --- The list's rows ------------------------------------------------------------------------------

QString TF_ProducaoAutomatizada::currentBoxNumber() const {
    // Reads the number as the list shows it. It is empty without a current row, and for a reading
    // that became no box, whose numero_caixa is null.
    const QModelIndex current = cxGrid1->currentIndex();
    return current.isValid() ? m_model->index(current.row(), MainTableModel::Numero).data().toString()
                             : QString();
}

void TF_ProducaoAutomatizada::showRowMenu(const QPoint& at) {
    const QModelIndex index = cxGrid1->indexAt(at);
    // A click below the last row hits no index and opens no menu.
    if (!index.isValid())
        return;
    // The actions carry no row of their own and look up the current one when triggered, so the row
    // under the pointer has to become current first.
    cxGrid1->setCurrentIndex(index);
    const bool box = !currentBoxNumber().isEmpty(); // only boxes have labels
    actVerEtiqueta->setEnabled(box);
    actReimprimirEtiqueta->setEnabled(box);
    // The menu lives until exec returns; the actions belong to the window and are used again by
    // the next menu.
    QMenu menu(this);
    menu.addAction(actVerEtiqueta);
    menu.addAction(actReimprimirEtiqueta);
    menu.exec(cxGrid1->viewport()->mapToGlobal(at));
}

void TF_ProducaoAutomatizada::showRowLabel() {
    // The number serves to choose the warning. Without a current row, row() is -1 and the box is
    // empty, so the operator is asked to choose a row; with a box number the warning names the box
    // that has no label.
    const QString box = currentBoxNumber();
    const std::optional<JournalLabel> label = m_controller->labelOfRow(cxGrid1->currentIndex().row());
    if (!label) {
        QMessageBox::warning(
            this, QStringLiteral(".:: Advertência ::."),
            box.isEmpty() ? QStringLiteral("Escolha na lista a linha de uma caixa: só caixas têm etiqueta.")
                          : QStringLiteral("A caixa %1 não tem etiqueta no diário de etiquetas.").arg(box),
            QMessageBox::Ok);
        return;
    }
    LabelPreviewDialog preview(*label, this);
    preview.exec();
}

// The controller's message is shown when the call returns false; a reprint that was queued leaves
// the window as it is.
void TF_ProducaoAutomatizada::reprintRowLabel() {
    QString message;
    if (!m_controller->reprintLabel(cxGrid1->currentIndex().row(), message))
        QMessageBox::warning(this, QStringLiteral(".:: Advertência ::."), message, QMessageBox::Ok);
}

void TF_ProducaoAutomatizada::fillLines() {
    // Clearing the box moves its index to -1 and the first addItem moves it to 0. Unblocked, these
    // would call selectLine(-1) and selectLine(0) and lose the line the controller has chosen,
    // before it is put back below.
    const QSignalBlocker blocker(DBLookupComboBox1);
    DBLookupComboBox1->clear();
    for (int row = 0; row < m_controller->lineCount(); ++row)
        DBLookupComboBox1->addItem(m_controller->lineText(row));
    DBLookupComboBox1->setCurrentIndex(m_controller->currentLineRow());
}

// Repaints everything from the getters, whichever part changed, so it may be called at any time
// and as often as needed. The selectors are touched only when they differ from the controller.
void TF_ProducaoAutomatizada::showState() {
    const StationController& c = *m_controller;
    setWindowTitle(c.caption());
    edtestacao->setText(c.stationName());
    if (DBLookupComboBox1->currentIndex() != c.currentLineRow()) {
        const QSignalBlocker blocker(DBLookupComboBox1);
        DBLookupComboBox1->setCurrentIndex(c.currentLineRow());
    }
    // Before the load the controller has no valid date; the date edit cannot show that and keeps
    // its own.
    if (c.productionDate().isValid() && cxDateEdit1->date() != c.productionDate()) {
        const QSignalBlocker blocker(cxDateEdit1);
        cxDateEdit1->setDate(c.productionDate());
    }
    // While the cycle runs, its line and date cannot be changed from the window.
    DBLookupComboBox1->setEnabled(c.selectorsEnabled());
    cxDateEdit1->setEnabled(c.selectorsEnabled());

    btnInicio->setText(c.buttonCaption());
    fill(pnInicio, rowcolours::startPanelColour(c.panelState()));
    // Disabling the frame disables the button inside it as well.
    pnInicio->setEnabled(c.panelEnabled());

    if (cbMonitorar->isChecked() != c.monitoring()) {
        const QSignalBlocker blocker(cbMonitorar);
        cbMonitorar->setChecked(c.monitoring());
    }
    mmMonitorar->setVisible(c.monitoring());
    showCloseButton(c.canClose());
}

void TF_ProducaoAutomatizada::showProgress(const QString& text) {
    edtprogresso->setText(text);
    QPalette palette = edtprogresso->palette();
    // An exact comparison: "Parado" is red, and any other text, even one that begins with it, is
    // black.
    palette.setColor(QPalette::Text, text == kStopped ? Qt::red : Qt::black);
    edtprogresso->setPalette(palette);
}

void TF_ProducaoAutomatizada::showLinks() {
    const QList<LinkStatus> links = m_controller->links();
    // The cast holds because buildWidgets gives this frame a QHBoxLayout.
    auto* layout = static_cast<QHBoxLayout*>(pnlLigacoes->layout());
    // One tag per link, in the order they were reported, before the stretch at the end.
    QList<QLabel*> tags = pnlLigacoes->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // Tags are reused and not deleted, so only the shortfall is made. With one tag and three links
    // it adds lblLigacao1 at place 1 and lblLigacao2 at place 2, and the stretch moves to 3. The
    // size gives both name and place, so the tag joins the list last.
    while (tags.size() < links.size()) {
        auto* tag = new QLabel(pnlLigacoes);
        tag->setObjectName(QStringLiteral("lblLigacao%1").arg(tags.size()));
        tag->setAutoFillBackground(true);
        tag->setMargin(3);
        tag->setFont(tahoma(9, true));
        layout->insertWidget(tags.size(), tag);
        tags << tag;
    }
    for (int i = 0; i < tags.size(); ++i) {
        // When there are fewer links than before, the tags left over are hidden and wait for the
        // next time.
        tags[i]->setVisible(i < links.size());
        if (i >= links.size())
            continue;
        const LinkStatus& link = links[i];
        // Both values go in with one arg call, so a "%2" inside a link's name would not be taken
        // for a placeholder.
        QString text = QStringLiteral("%1: %2").arg(link.name, link.stateText());
        if (!link.detail.isEmpty())
            text += QStringLiteral(" (%1)").arg(link.detail);
        tags[i]->setText(text);
        tags[i]->setToolTip(link.reason);
        QPalette palette = tags[i]->palette();
        palette.setColor(QPalette::Window, rowcolours::linkColour(link.state));
        palette.setColor(QPalette::WindowText, Qt::white);
        tags[i]->setPalette(palette);
    }
}

// While the cycle runs the window has no close button (and no system menu): maximise only.
void TF_ProducaoAutomatizada::showCloseButton(bool allowed) {
    // CustomizeWindowHint drops the frame's default decorations, so the window gets just those
    // named here.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint;
    if (allowed)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // showState comes here at each change of state; most leave the decorations alone and end here.
    if (flags == windowFlags())
        return;
    if (isVisible()) {
        // setWindowFlags would hide the window, which ends a modal run: change the shown window's
        // decorations in place instead.
        overrideWindowFlags(flags);
        // overrideWindowFlags only records the flags in the widget, so the native window has to be
        // told as well. There is no handle until that window has been created.
        if (QWindow* handle = windowHandle())
            handle->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

// The columns share the list's width in their proportions; the last takes what rounding leaves.
void TF_ProducaoAutomatizada::fitColumns() {
    const int width = cxGrid1->viewport()->width();
    int total = 0;
    for (int column = 0; column < MainTableModel::ColumnCount; ++column)
        total += MainTableModel::relativeWidth(column);
    int used = 0;
    for (int column = 0; column < MainTableModel::ColumnCount - 1; ++column) {
        // Multiplied before dividing, as these are integers: three columns of weight 1 in 1000
        // pixels get 333, 333 and, by the line after the loop, 334. Dividing first would give 0.
        // The weights must add up to more than 0.
        const int share = width * MainTableModel::relativeWidth(column) / total;
        cxGrid1->setColumnWidth(column, share);
        used += share;
    }
    cxGrid1->setColumnWidth(MainTableModel::ColumnCount - 1, qMax(0, width - used));
}

// Made on first use and then kept as long as the window, so the reference stays valid while a
// preview uses it.
ErrorTableReport& TF_ProducaoAutomatizada::ppRListError() {
    if (!m_errorTable)
        m_errorTable = std::make_unique<ErrorTableReport>();
    return *m_errorTable;
}

// The table of error codes in a preview of its own, which goes when it is closed or fails.
void TF_ProducaoAutomatizada::btnTabelaErrosClick() {
    apperrors::guard(this, [this] {
        ErrorTableReport& report = ppRListError();
        // The report object is kept between clicks, so it is reopened for each preview before it
        // produces anything.
        report.reopen();
        const auto preview = std::make_unique<TF_Preview>(this);
        preview->Execute([&report] { return report.produce(); });
    });
}

// --- Events ---------------------------------------------------------------------------------------

void TF_ProducaoAutomatizada::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window shown again after closing must be able to tell the controller of its next closing.
    m_closed = false;
    // Show events come more than once, for instance when a minimised window is restored; the
    // station is loaded for the first one only. The flag is set before the load, so a show event
    // during it does not start a second.
    if (m_shown)
        return;
    m_shown = true;
    apperrors::guard(this, [this] { m_controller->load(); });
    // Draws what the controller holds once the guard has returned.
    fillLines();
    showState();
    showProgress(m_controller->progressText());
}

bool TF_ProducaoAutomatizada::mayClose() {
    if (!m_controller->canClose())
        return false;
    // One closing can pass here twice: QDialog::closeEvent rejects a visible dialog, which leads
    // to done. The flag, set before the call, keeps closeStation to one run.
    if (!m_closed) {
        m_closed = true;
        m_controller->closeStation();
    }
    return true;
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent* event) {
    if (!mayClose()) {
        // An event left accepted would let the window close; ignoring it keeps the window open
        // with the cycle running.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape arrives here through reject. Returning without the base call leaves the dialog open and
// its modal loop running.
void TF_ProducaoAutomatizada::done(int result) {
    if (!mayClose())
        return;
    QDialog::done(result);
}

void TF_ProducaoAutomatizada::keyPressEvent(QKeyEvent* event) {
    // F10 that reaches the window without the shortcut (the window not active).
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
        apperrors::guard(this, [this] { m_controller->toggleCycleFromKey(); });
        // Accepted, so the key does not travel on to a parent widget.
        event->accept();
        return;
    }
    // The other keys keep the dialog's own handling, Escape among them.
    QDialog::keyPressEvent(event);
}

bool TF_ProducaoAutomatizada::eventFilter(QObject* watched, QEvent* event) {
    // When the resize event arrives the viewport already has its new width. The event is passed on
    // below and not swallowed, because the view has its own work to do on it.
    if (watched == cxGrid1->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QDialog::eventFilter(watched, event);
}
