#pragma once

#include <QDialog>
#include <memory>

class ErrorTableReport;
class QAction;
class MainTableModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;
class StationController;

// The station window: the operator picks the line and the date, starts and stops the production
// cycle, watches its progress and reads the day's list. It only shows the state of its
// StationController and forwards the operator's actions to it; the logic lives there.
class TF_ProducaoAutomatizada : public QDialog {
    Q_OBJECT

public:
    // Without a controller the window makes its own; either way it owns it, and a cycle still
    // running when the window goes is stopped and waited for first.
    explicit TF_ProducaoAutomatizada(QWidget* parent = nullptr);
    explicit TF_ProducaoAutomatizada(std::unique_ptr<StationController> controller,
                                     QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    StationController& controller() { return *m_controller; }
    // The printed table of error codes (`ppRListError` over `Q_ListError`), kept with its logo for
    // the window's life.
    ErrorTableReport& ppRListError();

    // --- Components, by their names ---------------------------------------------------------
    QComboBox* DBLookupComboBox1 = nullptr;
    QDateEdit* cxDateEdit1 = nullptr;
    QLineEdit* edtestacao = nullptr;
    QFrame* pnInicio = nullptr;
    QPushButton* btnInicio = nullptr;
    QLineEdit* edtprogresso = nullptr;
    // The line's links, one tag each ("Leitor: ligado"), coloured by their state.
    QFrame* pnlLigacoes = nullptr;
    QToolButton* btnatualizar = nullptr;
    QToolButton* btnTabelaErros = nullptr;
    QTableView* cxGrid1 = nullptr;
    QFrame* pnERROR_9999 = nullptr;
    QFrame* pnERROR_0005 = nullptr;
    QCheckBox* cbMonitorar = nullptr;
    QCheckBox* cbReiniciaThread = nullptr;
    QFrame* pnlLog = nullptr;
    QPlainTextEdit* mmMonitorar = nullptr;
    // The list's row actions (its context menu), on the current row: the box's label drawn, and
    // sent again as a reprint.
    QAction* actVerEtiqueta = nullptr;
    QAction* actReimprimirEtiqueta = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void done(int result) override; // Esc and accept/reject close the window too: same rule

private:
    void buildWidgets();
    void connectController();
    void fillLines();
    void showState();
    void showProgress(const QString& text);
    void showLinks();
    void showCloseButton(bool allowed);
    void fitColumns();
    bool mayClose();
    void btnTabelaErrosClick();
    QString currentBoxNumber() const; // of the list's current row; empty when it is no box
    void showRowMenu(const QPoint& at);
    void showRowLabel();
    void reprintRowLabel();

    std::unique_ptr<StationController> m_controller;
    std::unique_ptr<ErrorTableReport> m_errorTable;
    MainTableModel* m_model = nullptr;
    bool m_shown = false;
    bool m_closed = false;
};
