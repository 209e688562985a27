#pragma once

#include "report_document.h"

#include <QDialog>
#include <functional>

class QAction;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QToolButton;
class ReportViewer;
class TNumEdit;

// The report preview: a report page by page, its pages and zoom chosen from the tool bar or with
// the keys of the page number box, and printed.
class TF_Preview : public QDialog {
    Q_OBJECT
public:
    // Lays the report out; it runs when the page number box first gets the focus in a showing.
    using Producer = std::function<ReportDocument()>;

    explicit TF_Preview(QWidget* parent = nullptr);
    ~TF_Preview() override;

    // Shows the window modally until it is closed. `produce` runs once per showing.
    void Execute(Producer produce);

    // --- Components, by their names ---------------------------------------------------------
    ReportViewer* ppViewer1 = nullptr;
    QFrame* ToolBar1 = nullptr;
    QToolButton* B_Sair = nullptr;
    QToolButton* B_Imprime = nullptr;
    QToolButton* SpeedButton3 = nullptr; // first page
    QToolButton* SpeedButton4 = nullptr; // previous page
    QToolButton* SpeedButton5 = nullptr; // next page
    QToolButton* SpeedButton6 = nullptr; // last page
    QLabel* Label2 = nullptr;
    TNumEdit* NumEdit1 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* AdrockComboBox1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* L_Status = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Imprime1 = nullptr;
    QAction* Irparapgina1 = nullptr;
    QAction* Zoom1 = nullptr;
    QAction* Sair1 = nullptr;

    // The report has been produced in this showing.
    bool Executed = false;

    // --- Handlers -----------------------------------------------------------------------------
    void FormShow();
    void NumEdit1Enter();
    // Goes to the page typed; a number that is not whole throws.
    void NumEdit1Exit();
    // True when the key was one of the page box's moves (and is used up).
    bool NumEdit1KeyDown(QKeyEvent* key);
    void ppViewer1PageChange();
    void ppViewer1StatusChange();
    void AdrockComboBox1Change();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void B_ImprimeClick();
    void B_SairClick();
    void Imprime1Click() { B_ImprimeClick(); }
    void Irparapgina1Click();
    void Zoom1Click();
    void Sair1Click() { B_SairClick(); }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    void produceReport();
    QAction* menuItem(const char* name, const QString& caption, const QKeySequence& shortcut);

    Producer m_produce;
};
