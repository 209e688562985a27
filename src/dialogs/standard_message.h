#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QFrame;
class QPushButton;
class QSoundEffect;

// The standard message box: a large red message with an OK button, and an alarm when asked. The
// label job tells the operator through it why a label did not print.
class TF_MensagemPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TF_MensagemPadrao(QWidget* parent = nullptr);
    ~TF_MensagemPadrao() override;

    QFrame* pnlMsg = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnSim = nullptr;
    QPushButton* btnNao = nullptr;
    // Play the alarm when the box is shown.
    bool DisparaSomErro = false;

    // The alarm's sound file, from the module's settings; the system beep when it does not exist.
    static void setAlarmSoundFile(const QString& path);
    static QString alarmSoundFile();

    void FormShow();
    // What the last showing did for sound: "arquivo", "bipe" or nothing.
    QString soundGiven() const { return m_soundGiven; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QSoundEffect* m_player = nullptr; // PlayerErro
    QString m_soundGiven;
};

// Shows `text` (trimmed) in the standard message box at `fontSize` points, with the alarm when
// `playSound`, and returns when the operator closes it. Without a window the message is printed.
void ExibeMensagemPadrao(const QString& text, int fontSize, bool playSound);
