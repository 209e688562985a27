/*
 * Builds a window that closes by button, menu or Escape and turns Enter into movement between
 * fields. An event filter on the whole application passes plain Enter presses from this window's
 * focused control to FormKeyPress(), whose result decides whether the control still gets the key.
 * The destructor takes the filter off again.
 */
#include "single_form.h"

#include "dialog_widgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : TF_Global_Form5(parent) {
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    B_Sair = dialogwidgets::flatButton(ToolBar1, QStringLiteral("B_Sair"), QStringLiteral("&Sair"),
                                       QStringLiteral("Fechar a tela"));
    B_Sair->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    ToolBar1->addWidget(B_Sair);
    connect(B_Sair, &QToolButton::clicked, this, &TF_Single_Form5::B_SairClick);

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    Sair1 = PopupMenu3->addAction(QStringLiteral("&Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the form itself makes Escape work while the popup menu is closed.
    addAction(Sair1);
    connect(Sair1, &QAction::triggered, this, &TF_Single_Form5::Sair1Click);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu3->popup(mapToGlobal(at)); });

    // The window sees the keys before its controls do.
    qApp->installEventFilter(this);
    FormCreate();
}

TF_Single_Form5::~TF_Single_Form5() {
    qApp->removeEventFilter(this);
}

void TF_Single_Form5::FormCreate() {
    QCoreApplication::processEvents();
}

void TF_Single_Form5::B_SairClick() {
    close();
}

bool TF_Single_Form5::FormKeyPress(QWidget* focused) {
    if (auto* grid = qobject_cast<QAbstractItemView*>(focused)) {
        // The next column of the current row, back to the first after the last.
        const QModelIndex current = grid->currentIndex();
        if (current.isValid() && grid->model()) {
            const int columns = grid->model()->columnCount(current.parent());
            // In a grid of four columns, column 1 moves to 2 and column 3 wraps to 0.
            const int next = current.column() + 1 < columns ? current.column() + 1 : 0;
            grid->setCurrentIndex(current.siblingAtColumn(next));
        }
        // The grid still receives the key after the move.
        return false;
    }
    if (qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QTextEdit*>(focused))
        return false; // a new line
    // Any other control loses the key, so Enter there only moves the focus.
    focusNextChild();
    return true;
}

bool TF_Single_Form5::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // An ignored key press is offered to the parent widgets in turn, and the filter sees it each
    // time. Acting only on the focus widget keeps one Enter from moving twice. isAncestorOf()
    // stops at window borders, so dialogs opened over this form keep their own Enter.
    if (!widget || (widget != this && !isAncestorOf(widget)) || widget != QApplication::focusWidget())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the numeric keypad carries KeypadModifier, so that one is allowed; Shift, Ctrl or
    // Alt with Enter passes through untouched.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        key->modifiers() & ~Qt::KeypadModifier)
        return false;
    return FormKeyPress(widget);
}
