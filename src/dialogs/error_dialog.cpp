#include "error_dialog.h"

#include "accounting_inconsistency_report.h"
#include "application_errors.h"
#include "query.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kAccountingMarker = QStringLiteral("CTB_ONLINE");

} // namespace

TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setFixedSize(479, 208);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    // The background picture fills the borderless window; the rest stands on it.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, width(), height());
    Image1->setFrameShape(QFrame::Box);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    Image2->setGeometry(16, 14, 32, 32);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setGeometry(60, 14, width() - 76, height() - 64);
    QPalette navy = Memo1->palette();
    navy.setColor(QPalette::Text, QColor(0x00, 0x00, 0x80));
    Memo1->setPalette(navy);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(width() - 96, height() - 42, 80, 28);
    connect(SpeedButton1, &QToolButton::clicked, this, &TF_Erro::SpeedButton1Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    connect(Copiarinformaestcnicas1, &QAction::triggered, this, &TF_Erro::Copiarinformaestcnicas1Click);
    Fechar1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    // Enter closes the dialog wherever the focus is, as the menu's short-cut says.
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Fechar1->setShortcutContext(Qt::WindowShortcut);
    addAction(Fechar1);
    connect(Fechar1, &QAction::triggered, this, &TF_Erro::SpeedButton1Click);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(at)); });
}

void TF_Erro::Translate(QObject* Sender, const QString& message) {
    Q_UNUSED(Sender);
    if (message.contains(kAccountingMarker))
        reportAccountingInconsistencies();
    else
        showTranslated(message);
}

void TF_Erro::showTranslated(const QString& message) {
    sMensagemTecnica = message;
    {
        // A query of the dialog's own, gone when this block ends, whether it ran or not.
        Query wording(QStringLiteral("select velda.pkg_erro.mensagem_erro(:1) mensagem from dual"));
        wording.paramByName(QStringLiteral("1")).setAsString(message);
        wording.open();
        Memo1->setPlainText(wording.fieldByName(QStringLiteral("mensagem")).asString());
    }
    emit aboutToShow();
    if (apperrors::headless()) {
        apperrors::printLine(QStringLiteral("Erro: ") + Memo1->toPlainText());
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void TF_Erro::reportAccountingInconsistencies() {
    Query(QStringLiteral("BEGIN") +
          QStringLiteral("  VELDA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;") +
          QStringLiteral("END;"))
        .execSQL();
    const auto clear = [] {
        Query(QStringLiteral("BEGIN") +
              QStringLiteral("  VELDA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;") +
              QStringLiteral("  DELETE VELDA_FIS.INCONSISTENCIA_CONTABILIZACAO;") + QStringLiteral("END;"))
            .execSQL();
    };
    try {
        TF_ProcessarContabilizacaoInconsistencia report;
        report.refresh(); // closed and opened again
        if (!report.Q_Inconsistencia.isEmpty()) {
            if (apperrors::headless())
                report.printRows();
            else
                report.exec();
        }
    } catch (...) {
        clear(); // the table is emptied whatever became of the report
        throw;
    }
    clear();
}

QString TF_Erro::technicalInformation() const {
    const QString end = QStringLiteral("\r\n");
    QString shown = Memo1->toPlainText();
    shown.replace(u'\n', end);
    return QStringLiteral("****** Mensagem Exibida ******") + end + shown + end + end +
           QStringLiteral("****** Mensagem Técnica ******") + end + sMensagemTecnica + end;
}

void TF_Erro::SpeedButton1Click() {
    accept();
}

void TF_Erro::Copiarinformaestcnicas1Click() {
    QGuiApplication::clipboard()->setText(technicalInformation());
}
