/*
 * Builds a modal window that shows a report one page at a time, with a tool bar, a viewer, a
 * status line and a context menu, and prints it. Execute stores the producer and runs the window;
 * showing it resets Executed and focuses NumEdit1, whose entered signal lays the report out and
 * hands it to ppViewer1. From then on the viewer holds the document and the current page: buttons,
 * keys and the typed number call it, and its signals bring page number and status text back to the
 * widgets. Executed keeps a later focus or a print from producing the report again.
 */
#include "report_preview.h"

#include "application_errors.h"
#include "dialog_widgets.h"
#include "num_edit.h"
#include "report_viewer.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// The zoom choices and what each sets; a percentage of 0 is one of the fitted settings.
struct ZoomChoice {
    // UTF-8 text shown in the combo box; AdrockComboBox1Change finds the entry again by comparing
    // it, so two entries must not share a caption.
    const char* caption;
    ReportViewer::Zoom zoom;
    int percent;
};
// Entry 0 is what FormShow selects and matches the zoom buildWidgets gives the viewer, so the page
// width has to stay first. Two captions may set the same scale, as "Tamanho Normal" and "100%" do.
const ZoomChoice kZoomChoices[] = {
    {"Largura da Página", ReportViewer::Zoom::PageWidth, 0},
    {"Página Inteira", ReportViewer::Zoom::WholePage, 0},
    {"Tamanho Normal", ReportViewer::Zoom::Percentage, 100},
    {"10%", ReportViewer::Zoom::Percentage, 10},
    {"25%", ReportViewer::Zoom::Percentage, 25},
    {"50%", ReportViewer::Zoom::Percentage, 50},
    {"75%", ReportViewer::Zoom::Percentage, 75},
    {"100%", ReportViewer::Zoom::Percentage, 100},
    {"150%", ReportViewer::Zoom::Percentage, 150},
};

const int kToolBarHeight = 55;

// A label over a row of controls, as one group of the tool bar.
QWidget* toolGroup(QWidget* parent, QLabel* caption, const QList<QWidget*>& controls) {
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    column->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (QWidget* control : controls)
        row->addWidget(control);
    // When the row joins the column it becomes part of `group`; Qt then moves the controls from
    // their first parent, the tool bar, to `group`, which deletes them with itself.
    column->addLayout(row);
    return group;
}

} // namespace

TF_Preview::TF_Preview(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_Preview"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    buildWidgets();
    setWindowState(Qt::WindowMaximized);
}

TF_Preview::~TF_Preview() {
    // NumEdit1 is a child widget, deleted only later by a base class destructor; the filter is
    // taken off while this object is still a complete TF_Preview.
    NumEdit1->removeEventFilter(this);
}

// Creates the widgets first and connects them last, so that the signals of the set-up, such as the
// index change when the combo box gets its first item, do not reach handlers that use widgets
// created further down.
void TF_Preview::buildWidgets() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    ToolBar1 = dialogwidgets::panel(this, QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(kToolBarHeight);
    auto* bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(2);

    B_Sair = dialogwidgets::flatButton(ToolBar1, QStringLiteral("B_Sair"), QStringLiteral("&Sair"),
                                       QStringLiteral("Fechar a janela"));
    B_Sair->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    B_Imprime = dialogwidgets::flatButton(ToolBar1, QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                                          QStringLiteral("Imprimir o relatório"));
    bar->addWidget(B_Sair);
    bar->addWidget(B_Imprime);
    auto* separator = new QFrame(ToolBar1);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    bar->addWidget(separator);

    const auto pageButton = [this](const char* name, const QString& hint, QStyle::StandardPixmap picture) {
        QToolButton* button = dialogwidgets::flatButton(ToolBar1, QLatin1String(name), QString(), hint);
        button->setIcon(style()->standardIcon(picture));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return button;
    };
    SpeedButton3 =
        pageButton("SpeedButton3", QStringLiteral("Primeira página"), QStyle::SP_MediaSkipBackward);
    SpeedButton4 =
        pageButton("SpeedButton4", QStringLiteral("Página anterior"), QStyle::SP_MediaSeekBackward);
    SpeedButton5 = pageButton("SpeedButton5", QStringLiteral("Próxima página"), QStyle::SP_MediaSeekForward);
    SpeedButton6 = pageButton("SpeedButton6", QStringLiteral("Última página"), QStyle::SP_MediaSkipForward);

    Label2 = new QLabel(QStringLiteral("Paginação"), ToolBar1);
    Label2->setObjectName(QStringLiteral("Label2"));
    NumEdit1 = new TNumEdit(ToolBar1);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setAlignment(Qt::AlignHCenter);
    NumEdit1->setDecimals(0);
    NumEdit1->setShowSeparator(true);
    NumEdit1->setValue(1);
    NumEdit1->setFixedWidth(56);
    bar->addWidget(
        toolGroup(ToolBar1, Label2, {SpeedButton3, SpeedButton4, NumEdit1, SpeedButton5, SpeedButton6}));

    Label3 = new QLabel(QStringLiteral("Zoom"), ToolBar1);
    Label3->setObjectName(QStringLiteral("Label3"));
    AdrockComboBox1 = new QComboBox(ToolBar1);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    AdrockComboBox1->setEditable(false);
    for (const ZoomChoice& choice : kZoomChoices)
        AdrockComboBox1->addItem(QString::fromUtf8(choice.caption));
    bar->addWidget(toolGroup(ToolBar1, Label3, {AdrockComboBox1}));
    bar->addStretch();
    root->addWidget(ToolBar1);

    ppViewer1 = new ReportViewer(this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setZoomSetting(ReportViewer::Zoom::PageWidth);
    root->addWidget(ppViewer1, 1);

    Panel1 = dialogwidgets::panel(this, QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFrameShadow(QFrame::Sunken);
    auto* status = new QHBoxLayout(Panel1);
    status->setContentsMargins(6, 2, 6, 2);
    L_Status = new QLabel(QStringLiteral("..."), Panel1);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    status->addWidget(L_Status, 1);
    root->addWidget(Panel1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Imprime1 = menuItem("Imprime1", QStringLiteral("Imprime"), QKeySequence(Qt::CTRL | Qt::Key_P));
    Irparapgina1 =
        menuItem("Irparapgina1", QStringLiteral("Ir para página ..."), QKeySequence(Qt::CTRL | Qt::Key_G));
    Zoom1 = menuItem("Zoom1", QStringLiteral("Zoom"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    Sair1 = menuItem("Sair1", QStringLiteral("Sair"), QKeySequence(Qt::Key_Escape));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });

    // Wraps a handler for connect(). The returned lambda takes no arguments, so signal arguments
    // such as the combo box index are dropped. The call goes through apperrors::guard, which
    // stands between a throwing handler such as NumEdit1Exit and Qt's event loop; Qt does not
    // support exceptions passing out of slots.
    const auto guarded = [this](void (TF_Preview::*handler)()) {
        return [this, handler] { apperrors::guard(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(B_Sair, &QToolButton::clicked, this, guarded(&TF_Preview::B_SairClick));
    connect(B_Imprime, &QToolButton::clicked, this, guarded(&TF_Preview::B_ImprimeClick));
    connect(SpeedButton3, &QToolButton::clicked, this, guarded(&TF_Preview::SpeedButton3Click));
    connect(SpeedButton4, &QToolButton::clicked, this, guarded(&TF_Preview::SpeedButton4Click));
    connect(SpeedButton5, &QToolButton::clicked, this, guarded(&TF_Preview::SpeedButton5Click));
    connect(SpeedButton6, &QToolButton::clicked, this, guarded(&TF_Preview::SpeedButton6Click));
    connect(Imprime1, &QAction::triggered, this, guarded(&TF_Preview::Imprime1Click));
    connect(Irparapgina1, &QAction::triggered, this, guarded(&TF_Preview::Irparapgina1Click));
    connect(Zoom1, &QAction::triggered, this, guarded(&TF_Preview::Zoom1Click));
    connect(Sair1, &QAction::triggered, this, guarded(&TF_Preview::Sair1Click));
    connect(NumEdit1, &TNumEdit::entered, this, guarded(&TF_Preview::NumEdit1Enter));
    connect(NumEdit1, &TNumEdit::exited, this, guarded(&TF_Preview::NumEdit1Exit));
    connect(AdrockComboBox1, &QComboBox::currentIndexChanged, this,
            guarded(&TF_Preview::AdrockComboBox1Change));
    connect(ppViewer1, &ReportViewer::pageChanged, this, guarded(&TF_Preview::ppViewer1PageChange));
    connect(ppViewer1, &ReportViewer::statusChanged, this, guarded(&TF_Preview::ppViewer1StatusChange));
    // Sends the box's key presses through eventFilter first, so that arrows and page keys move the
    // report instead of the cursor in the box.
    NumEdit1->installEventFilter(this);
    setTabOrder(NumEdit1, AdrockComboBox1);
}

QAction* TF_Preview::menuItem(const char* name, const QString& caption, const QKeySequence& shortcut) {
    QAction* item = PopupMenu1->addAction(caption);
    item->setObjectName(QLatin1String(name));
    item->setShortcut(shortcut);
    item->setShortcutContext(Qt::WindowShortcut);
    addAction(item); // the short-cut works without the menu open
    return item;
}

void TF_Preview::Execute(Producer produce) {
    // Stored before exec(), because showing the window already leads to produceReport, which calls
    // it.
    m_produce = std::move(produce);
    exec();
}

// --- Producing the report -------------------------------------------------------------------------

void TF_Preview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored;
    // running FormShow then would reset Executed and could lay the same report out again.
    if (!event->spontaneous())
        FormShow();
}

void TF_Preview::FormShow() {
    // Must come before the focus change below: NumEdit1Enter produces the report only while this
    // is false.
    Executed = false;
    {
        const QSignalBlocker quiet(AdrockComboBox1); // chosen, not applied
        AdrockComboBox1->setCurrentIndex(0);
    }
    NumEdit1->setFocus(Qt::OtherFocusReason); // the first control to get the focus
}

void TF_Preview::NumEdit1Enter() {
    if (!Executed)
        produceReport();
}

void TF_Preview::produceReport() {
    if (!m_produce)
        return;
    ppViewer1->setDocument(m_produce());
    // Set only after both calls succeed: if the producer throws, the next focus on the page box or
    // the next print tries again.
    Executed = true;
}

// --- Pages ----------------------------------------------------------------------------------------

void TF_Preview::SpeedButton3Click() {
    ppViewer1->firstPage();
}

void TF_Preview::SpeedButton4Click() {
    ppViewer1->priorPage();
}

void TF_Preview::SpeedButton5Click() {
    ppViewer1->nextPage();
}

void TF_Preview::SpeedButton6Click() {
    ppViewer1->lastPage();
}

// Also runs after the viewer has limited a request: with 5 pages, typing 99 ends with 5 in the
// box. Without pages the number is 0.
void TF_Preview::ppViewer1PageChange() {
    NumEdit1->setValue(ppViewer1->absolutePageNo());
}

void TF_Preview::ppViewer1StatusChange() {
    L_Status->setText(ppViewer1->statusText());
}

// Runs on leaving the box and on Enter. A value of 12 becomes "12" and is passed on; 2.5 becomes
// "2.5", or "2,5" with a comma as the separator, and throws, as does 3000000000, which does not
// fit an int. The page range needs no test here, since gotoPage limits the number.
void TF_Preview::NumEdit1Exit() {
    // The value as the shortest text of the number, that text as a whole number.
    QString text = QString::number(NumEdit1->value(), 'g', 15);
    text.replace(u'.', TNumEdit::moduleDecimalSeparator());
    bool whole = false;
    const int page = text.toInt(&whole);
    if (!whole)
        throw std::runtime_error(
            QStringLiteral("'%1' não é um valor inteiro válido").arg(text).toUtf8().toStdString());
    ppViewer1->gotoPage(page);
}

// Scrolls the viewer from the page box, since the viewer itself takes no focus. setValue limits
// each position to the bar's range, so the sums below need no checks.
bool TF_Preview::NumEdit1KeyDown(QKeyEvent* key) {
    QScrollBar* vertical = ppViewer1->verticalScrollBar();
    QScrollBar* horizontal = ppViewer1->horizontalScrollBar();
    // The viewer sets this to 20 pixels, so Page Down and Page Up move by 200.
    const int step = vertical->singleStep();
    // Keys of the numeric keypad carry KeypadModifier as well, so it is masked out; Ctrl+Shift
    // fails the test and is treated like the plain key.
    const bool ctrlAlone = (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NumEdit1Exit();
        return true;
    case Qt::Key_Down:
        vertical->setValue(vertical->value() + step);
        return true;
    case Qt::Key_Up:
        vertical->setValue(vertical->value() - step);
        return true;
    case Qt::Key_Right:
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
        return true;
    case Qt::Key_Left:
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
        return true;
    case Qt::Key_PageDown:
        if (vertical->value() >= vertical->maximum()) {
            ppViewer1->nextPage();
            vertical->setValue(0);
        } else {
            vertical->setValue(vertical->value() + 10 * step);
        }
        return true;
    case Qt::Key_PageUp:
        if (vertical->value() <= 0) {
            ppViewer1->priorPage();
            // The previous page continues from its bottom, as when reading upwards. This has to
            // follow priorPage, because gotoPage sets the bar to 0.
            vertical->setValue(vertical->maximum());
        } else {
            vertical->setValue(vertical->value() - 10 * step);
        }
        return true;
    case Qt::Key_Home:
        if (ctrlAlone)
            ppViewer1->firstPage();
        else
            vertical->setValue(0);
        return true;
    case Qt::Key_End:
        if (ctrlAlone)
            ppViewer1->lastPage();
        else
            vertical->setValue(vertical->maximum());
        return true;
    default:
        return false;
    }
}

bool TF_Preview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == NumEdit1 && event->type() == QEvent::KeyPress) {
        bool used = false;
        apperrors::guard(this, [&] { used = NumEdit1KeyDown(static_cast<QKeyEvent*>(event)); });
        return used;
    }
    return QDialog::eventFilter(watched, event);
}

// --- Zoom -----------------------------------------------------------------------------------------

void TF_Preview::AdrockComboBox1Change() {
    const QString chosen = AdrockComboBox1->currentText();
    for (const ZoomChoice& choice : kZoomChoices) {
        if (chosen != QString::fromUtf8(choice.caption))
            continue;
        // The kind of zoom decides, not the number: only percentage entries use `percent`, while
        // the viewer works the fitted ones out from its size.
        if (choice.zoom == ReportViewer::Zoom::Percentage)
            ppViewer1->setZoomPercentage(choice.percent);
        else
            ppViewer1->setZoomSetting(choice.zoom);
        break;
    }
    // Returns to the page box, so that its keys move the page again; with Executed set, this focus
    // change does not produce the report a second time.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

// --- Menu and buttons -----------------------------------------------------------------------------

void TF_Preview::Irparapgina1Click() {
    NumEdit1->setFocus(Qt::ShortcutFocusReason);
}

void TF_Preview::Zoom1Click() {
    AdrockComboBox1->setFocus(Qt::ShortcutFocusReason);
}

void TF_Preview::B_SairClick() {
    close();
}

void TF_Preview::B_ImprimeClick() {
    // Printing can be asked for after a producer that threw, when there is no report of this
    // showing yet.
    if (!Executed)
        produceReport();
    // Points into the viewer's own document, so it holds only until that document is replaced or
    // cleared.
    const ReportDocument* report = ppViewer1->document();
    if (!report || report->pages().isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so that it starts from the report's paper and orientation.
    printer.setPageLayout(report->layout());
    printer.setDocName(windowTitle());
    QPrintDialog choose(&printer, this);
    choose.setWindowTitle(QStringLiteral("Imprimir o relatório"));
    choose.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
                      QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    choose.setMinMax(1, int(report->pages().size()));
    if (choose.exec() != QDialog::Accepted)
        return;
    // Indexes count from 0, while the print dialog and absolutePageNo count from 1: pages 2 to 4
    // give 1 and 3, current page 3 gives 2 and 2. For other choices the pair stays 0 and -1.
    qsizetype first = 0;
    qsizetype last = -1;
    if (printer.printRange() == QPrinter::PageRange) {
        first = printer.fromPage() - 1;
        last = printer.toPage() - 1;
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        first = last = ppViewer1->absolutePageNo() - 1;
    }
    report->paint(printer, first, last);
}
