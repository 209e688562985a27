// The error dialog, the accounting path it takes for errors of the online accounting, the
// standard message box, and where an error of a window goes before and after the module's
// handler is installed. Widgets offscreen, on a real temporary database.
#include "accounting_inconsistency_report.h"
#include "application_errors.h"
#include "error_dialog.h"
#include "modal_watch.h"
#include "query_table_model.h"
#include "standard_message.h"
#include "test_database.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <unistd.h>

namespace {

// Standard output of this process, caught in a file while it lives.
class StdoutCapture {
public:
    // Swaps the descriptor itself, so whatever the process writes to standard output is caught,
    // whichever stream or library call it goes through.
    StdoutCapture() {
        QVERIFY(m_file.open());
        // Text still waiting in the stdio buffer belongs to earlier output and would otherwise
        // land in the file.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // Puts the output back when a test leaves early; after text() it does nothing, since m_saved
    // is already -1.
    ~StdoutCapture() { restore(); }
    // Ends the capture: restore() first flushes what is still buffered into the file. The file is
    // then read by name through a second QFile, which starts at its beginning.
    QString text() {
        restore();
        QFile read(m_file.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll());
    }

private:
    // The flush has to come before dup2, or the last captured lines would go to the real output.
    // May be called twice.
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // A second call must not close this number again, as the system may have given it to
        // another file by then.
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// Modal windows block the call that opens them, so a ModalWatch is set up before that call; it
// reads the window and closes it from inside.
class ErrorDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    // A table name cannot be a bound value, so it is spliced into the statement; callers pass
    // fixed literals.
    int count(const char* table) {
        return db->scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
    }
    void addPendingInconsistency(int id, const QString& description) {
        db->run("insert into velda_fis.inconsistencia_pendente (id_inconsistencia_pendente, codigo_empresa, "
                "data, chave, especie, documento, descricao_erro) values (:id, 1, trunc(sysdate), 'K', 'NF', "
                "'123', :d)",
                {{"id", id}, {"d", description}});
    }

private slots:
    // Runs before each data row too, so the row counts checked at the end of a test come from that
    // row alone.
    void init() { db = std::make_unique<TestDatabase>(); }
    // Runs after a failed check as well. A handler may hold a reference to a dialog local to its
    // test, so it must not stay installed for the next one.
    void cleanup() {
        apperrors::clearHandler();
        db.reset();
    }

    // The database words the raw message; the dialog shows that, and the copy for support holds
    // both, one line each, ended by CR LF.
    void translatesAndCopiesTheTechnicalInformation_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        // Both the code in front and the whole ORA-06512 line are dropped from the shown text.
        QTest::newRow("an Oracle code and its stack")
            << "ORA-02291: chave pai não encontrada\nORA-06512: at line 3"
            << "chave pai não encontrada";
        QTest::newRow("several lines") << "Linha um\nLinha dois"
                                       << "Linha um\nLinha dois";
    }
    void translatesAndCopiesTheTechnicalInformation() {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        TF_Erro dialog;
        QString memo;
        QString clipboard;
        // Values are gathered here and compared once the dialog is closed: a failed check inside
        // the lambda returns from the lambda, not from the test.
        ModalWatch watch([&](QWidget* modal) {
            QCOMPARE(modal, &dialog);
            memo = dialog.Memo1->toPlainText();
            dialog.Copiarinformaestcnicas1->trigger();
            clipboard = QGuiApplication::clipboard()->text();
            QTest::keyClick(modal, Qt::Key_Return); // "Fechar" by its short-cut
        });
        dialog.Translate(nullptr, raw);
        QVERIFY(watch.seen());
        QCOMPARE(memo, shown);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Just the shown text has its line ends changed: "Linha um\nLinha dois" becomes "Linha
        // um\r\nLinha dois". The raw message keeps its bare LF inside and gets CR LF after it.
        QString shownLines = shown;
        shownLines.replace("\n", "\r\n");
        QCOMPARE(clipboard, "****** Mensagem Exibida ******\r\n" + shownLines + "\r\n\r\n" +
                                "****** Mensagem Técnica ******\r\n" + raw + "\r\n");
        QCOMPARE(dialog.sMensagemTecnica, raw);
    }

    // An error of the online accounting never shows the error dialog: the inconsistencies are
    // recorded, listed when there are any, and cleared afterwards whether or not there were.
    void accountingErrorsOpenTheReport_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("left"); // rows an earlier report left in the table
        // Two pending rows and one old row must give a list of 3. The marker counts in the middle
        // of a message as well as alone.
        QTest::newRow("marker in the middle") << "falha CTB_ONLINE no lançamento" << 2 << 1;
        QTest::newRow("nothing to list") << "CTB_ONLINE" << 0 << 0;
    }
    void accountingErrorsOpenTheReport() {
        QFETCH(QString, message);
        QFETCH(int, pending);
        QFETCH(int, left);
        for (int i = 1; i <= pending; ++i)
            addPendingInconsistency(i, QStringLiteral("conta %1 sem contrapartida").arg(i));
        for (int i = 0; i < left; ++i)
            db->run("insert into velda_fis.inconsistencia_contabilizacao (codigo_empresa, chave) values (1, "
                    "'velha')");
        TF_Erro dialog;
        QSignalSpy errorShown(&dialog, &TF_Erro::aboutToShow);
        // Starts at -1 so that a report that was not read cannot pass for an empty one.
        int listed = -1;
        QString footer;
        ModalWatch watch([&](QWidget* modal) {
            auto* report = qobject_cast<TF_ProcessarContabilizacaoInconsistencia*>(modal);
            QVERIFY(report);
            listed = report->DS_Inconsistencia->rowCount();
            footer = report->cxGrid1Footer->text();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        dialog.Translate(nullptr, message);
        QCOMPARE(errorShown.count(), 0);
        // The report opens when 2 + 1 > 0 and stays closed for 0 + 0, yet both tables must be
        // empty afterwards in either case.
        QCOMPARE(watch.seen(), pending + left > 0);
        if (watch.seen()) {
            QCOMPARE(listed, pending + left);
            QCOMPARE(footer, QStringLiteral("Total: %1").arg(pending + left));
        }
        QCOMPARE(count("velda_fis.inconsistencia_contabilizacao"), 0);
        QCOMPARE(count("velda_fis.inconsistencia_pendente"), 0);
    }

    // Without the database's wording the dialog is not shown; the handler's caller still gets the
    // raw message to the operator.
    void anErrorThatCannotBeWordedStillReachesTheOperator() {
        TF_Erro dialog;
        apperrors::setHandler([&](QObject* sender, const QString& text) { dialog.Translate(sender, text); });
        // With the session closed Translate has no database to word the message with, which forces
        // the fallback.
        db->closeSession();
        QSignalSpy errorShown(&dialog, &TF_Erro::aboutToShow);
        QString boxText;
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            boxText = box->text();
            box->accept();
        });
        // guard catches the exception and hands its text to the handler, which calls Translate;
        // the raw text then comes up in a plain QMessageBox.
        apperrors::guard(nullptr, [] { throw std::runtime_error("falha ao gravar a caixa"); });
        QVERIFY(watch.seen());
        QCOMPARE(errorShown.count(), 0);
        // Compares the beginning alone, so the box may add further text after the raw message.
        QVERIFY2(boxText.startsWith("falha ao gravar a caixa"), qPrintable(boxText));
    }

    void standardMessageBox_data() {
        QTest::addColumn<bool>("playSound");
        QTest::addColumn<QString>("soundFile");
        QTest::addColumn<QString>("sound");
        QTest::newRow("quiet") << false << QString() << QString();
        QTest::newRow("alarm without its file") << true << "/nao/existe/Erro.wav"
                                                << "bipe";
        // An existing path is enough for "arquivo", so the test's own source file stands for the
        // sound.
        QTest::newRow("alarm with its file") << true << QFINDTESTDATA("error_dialog_test.cpp") << "arquivo";
    }
    void standardMessageBox() {
        QFETCH(bool, playSound);
        QFETCH(QString, soundFile);
        QFETCH(QString, sound);
        // The sound file is a static setting shared by the whole process. It is put back before
        // the checks, since a failed one would leave the function.
        const QString before = TF_MensagemPadrao::alarmSoundFile();
        TF_MensagemPadrao::setAlarmSoundFile(soundFile);
        QString text, given;
        int points = 0;
        bool yesNoHidden = false;
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<TF_MensagemPadrao*>(modal);
            QVERIFY(box);
            text = box->lblMsg->text();
            points = box->lblMsg->font().pointSize();
            given = box->soundGiven();
            // isVisible() is true just while the box itself is shown, so this is read before the
            // click closes it.
            yesNoHidden = !box->btnSim->isVisible() && !box->btnNao->isVisible() && box->btnOk->isVisible();
            box->btnOk->click();
        });
        ExibeMensagemPadrao("   Impressora sem papel  \n", 20, playSound);
        TF_MensagemPadrao::setAlarmSoundFile(before);
        QVERIFY(watch.seen());
        QCOMPARE(text, QStringLiteral("Impressora sem papel"));
        QCOMPARE(points, 20);
        QVERIFY(yesNoHidden);
        QCOMPARE(given, sound);
    }

    // Without a window nothing waits for a person: messages and errors are printed.
    void withoutAWindowMessagesArePrinted() {
        TF_Erro dialog;
        QSignalSpy errorShown(&dialog, &TF_Erro::aboutToShow);
        QString printed;
        {
            StdoutCapture out;
            apperrors::setHeadless(true);
            ExibeMensagemPadrao("  Impressora sem papel ", 20, true);
            dialog.Translate(nullptr, "ORA-00001: caixa repetida");
            // Turned off again at once, so that later tests open their windows.
            apperrors::setHeadless(false);
            printed = out.text();
        }
        QCOMPARE(printed, QStringLiteral("Mensagem: Impressora sem papel\nErro: caixa repetida\n"));
        // aboutToShow is emitted here even though no window opens, unlike on the accounting path,
        // where it stays at 0.
        QCOMPARE(errorShown.count(), 1);
    }
};

QTEST_MAIN(ErrorDialogTest)
#include "error_dialog_test.moc"
