#pragma once

#include "global_form.h"

class QAction;
class QMenu;
class QToolButton;

// A simple screen: a "Sair" button, Esc to close, and Enter moving from field to field as the
// plant's operators are used to (in a grid it moves to the next column, in a text box it makes a
// new line).
class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);
    ~TF_Single_Form5() override;

    QToolButton* B_Sair = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QAction* Sair1 = nullptr;

    void FormCreate();
    void B_SairClick();
    void Sair1Click() { B_SairClick(); }
    // Enter, seen by the window before the focused control; true when the key was dropped.
    bool FormKeyPress(QWidget* focused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
