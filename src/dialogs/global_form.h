#pragma once

#include <QDialog>

class QFrame;
class QToolBar;
class QVBoxLayout;
class QWidget;

// The plain window of the module's simple screens: a white tool bar at the top, the window's own
// content below it.
class TF_Global_Form5 : public QDialog {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);

    QFrame* Panel_ToolBar = nullptr;
    QFrame* Panel_TopToolBar = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QWidget* Panel_Separator_1 = nullptr;
    QFrame* Bevel_Panel = nullptr;

protected:
    // Where a window built on this one puts its content, under the tool bar.
    QVBoxLayout* contentLayout() const { return m_content; }

private:
    QVBoxLayout* m_content = nullptr;
};
