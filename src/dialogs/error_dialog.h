#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QToolButton;

// The error dialog: every error that escapes an event handler of the module's windows arrives at
// Translate. It asks the database for the operator's wording of the raw message, shows it, and
// keeps the raw message so both can be copied for the plant's support. Errors of the online
// accounting open the accounting inconsistency report instead. One instance serves the module
// from load to release.
class TF_Erro : public QDialog {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);

    // The handler of unhandled errors. Throws when the database cannot word the message (the
    // dialog is then not shown) or when the accounting statements fail.
    void Translate(QObject* Sender, const QString& message);

    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Copiarinformaestcnicas1 = nullptr;
    QAction* Fechar1 = nullptr;

    // The raw message of the last error shown.
    QString sMensagemTecnica;

    // What "Copiar informações técnicas" puts on the clipboard.
    QString technicalInformation() const;

public slots:
    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();

signals:
    // The dialog is about to be shown for an error (tests and the headless run watch it).
    void aboutToShow();

private:
    void showTranslated(const QString& message);
    void reportAccountingInconsistencies();
};
