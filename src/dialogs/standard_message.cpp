/*
 * Shows a modal message in large red letters, centred on the primary screen, with an optional
 * alarm. ExibeMensagemPadrao() prepares a box and runs it; showing it triggers showEvent(), which
 * places the window and calls FormShow() for the sound. The sound path is shared by every box,
 * while the choice to play it belongs to each one.
 */
#include "standard_message.h"

#include "application_errors.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSoundEffect>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// One path for the whole program, handed out by reference so that setAlarmSoundFile() can replace
// it. FormShow() reads it at each showing, so a new path counts from the next box on.
QString& soundFile() {
    static QString path = QStringLiteral("c:\\work\\Erro.wav");
    return path;
}

} // namespace

TF_MensagemPadrao::TF_MensagemPadrao(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("F_MensagemPadrao"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setFixedSize(710, 295);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    pnlMsg = new QFrame(this);
    pnlMsg->setObjectName(QStringLiteral("pnlMsg"));
    pnlMsg->setFrameShape(QFrame::Panel);
    pnlMsg->setFrameShadow(QFrame::Sunken);
    pnlMsg->setLineWidth(3);
    root->addWidget(pnlMsg);

    auto* inside = new QVBoxLayout(pnlMsg);
    lblMsg = new QLabel(pnlMsg);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setBold(true);
    lblMsg->setFont(verdana);
    QPalette red = lblMsg->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblMsg->setPalette(red);
    inside->addWidget(lblMsg, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Each button closes the box with its own result. The click handler copies `result`, because
    // it runs long after this constructor's locals are gone.
    const auto button = [&](const char* name, const QString& text, int result) {
        auto* b = new QPushButton(text, pnlMsg);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(b);
        return b;
    };
    btnOk = button("btnOk", QStringLiteral("Ok"), QDialog::Accepted);
    btnOk->setDefault(true);
    btnSim = button("btnSim", QStringLiteral("&Sim"), QDialog::Accepted);
    btnNao = button("btnNao", QStringLiteral("&Não"), QDialog::Rejected);
    buttons->addStretch();
    inside->addLayout(buttons);
}

TF_MensagemPadrao::~TF_MensagemPadrao() = default;

void TF_MensagemPadrao::setAlarmSoundFile(const QString& path) {
    soundFile() = path;
}

QString TF_MensagemPadrao::alarmSoundFile() {
    return soundFile();
}

void TF_MensagemPadrao::showEvent(QShowEvent* event) {
    // The base class may place the dialog itself, so it goes first and the move below has the last
    // word. On a free area of 1920 by 1040 the corner goes to 959 - 354 = 605 and 519 - 147 = 372.
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TF_MensagemPadrao::FormShow() {
    m_soundGiven.clear();
    if (DisparaSomErro) {
        // A sound that cannot be played (no audio device) fails quietly: the message still shows.
        if (QFile::exists(alarmSoundFile())) {
            // Created at the first alarm and reused later; the box owns it as its parent.
            if (!m_player) {
                m_player = new QSoundEffect(this);
                m_player->setObjectName(QStringLiteral("PlayerErro"));
            }
            m_player->setSource(QUrl::fromLocalFile(alarmSoundFile()));
            m_player->play();
            m_soundGiven = QStringLiteral("arquivo");
        } else {
            QApplication::beep();
            m_soundGiven = QStringLiteral("bipe");
        }
    }
    // The box is painted before anything else happens.
    QCoreApplication::processEvents();
}

void ExibeMensagemPadrao(const QString& text, int fontSize, bool playSound) {
    // Returns before any widget is created; the font size and the alarm play no part here.
    if (apperrors::headless()) {
        apperrors::printLine(QStringLiteral("Mensagem: ") + text.trimmed());
        return;
    }
    TF_MensagemPadrao box;
    QFont font = box.lblMsg->font();
    font.setPointSize(fontSize);
    box.lblMsg->setFont(font);
    box.lblMsg->setText(text.trimmed());
    // Must be set before exec(), because showing the box is what reads it. `fontSize` must be
    // above zero, as QFont requires.
    box.DisparaSomErro = playSound;
    box.btnSim->hide();
    box.btnNao->hide();
    box.btnOk->show();
    box.exec();
}
