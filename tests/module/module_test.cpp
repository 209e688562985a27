// The module's life: load, DBSync, opening the station, LibExit, and its exports from a host.
#include "connection.h"
#include "data_module.h"
#include "error_dialog.h"
#include "modal_watch.h"
#include "module_state.h"
#include "station_window.h"
#include "test_database.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>
#include <dlfcn.h>
#include <sqlite3.h>

namespace {} // namespace

// Checks the module through its C++ functions and, in the last test, through the built shared
// library. The forms and the data module are globals that outlive a test function, so a test that
// calls InitializeModule must also call LibExit, and the host's connection is closed after that.
// Settings reach the module through a file named in an environment variable; the tests write them
// before loading it.
class ModuleTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The host's side: its own connection with its parameters in velda.velda_session.
    sqlite3* hostConnection(TestDatabase& db, connection::Context& context,
                            const QList<QPair<QString, QString>>& params) {
        // ExistingOnly needs the file that TestDatabase has already made. Handle and context both
        // belong to the caller, which closes the handle itself.
        sqlite3* host = connection::open(db.path(), "OPERADOR", connection::OpenMode::ExistingOnly, &context);
        connection::writeHostSessionParams(host, params);
        return host;
    }

    // Puts the offset, in hours, into an ini file in the test's temporary folder and points the
    // environment variable at it. The path stays the same, so a second call replaces the earlier
    // value.
    void writeSettings(double clockOffsetHours) {
        const QString file = dir.filePath("producao_automatica.ini");
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue("clock/server_offset_hours", clockOffsetHours);
        ini.sync();
        qputenv("PRODUCAO_AUTOMATICA_SETTINGS", file.toLocal8Bit());
    }

    // The module loaded and synchronised with a host's connection to the demo plant.
    struct SyncedModule {
        // Members are destroyed in reverse order after the destructor's body has run, so the
        // context and the database outlast the host's connection, which that body closes.
        TestDatabase db{true};
        connection::Context hostContext;
        sqlite3* host = nullptr;

        explicit SyncedModule(ModuleTest& test) {
            db.closeSession();
            host = test.hostConnection(db, hostContext, {});
            module::InitializeModule();
            module::DBSync(host);
        }
        // LibExit comes first because the module works on the host's handle without owning it;
        // sqlite3_close refuses with SQLITE_BUSY while statements on the connection are not
        // finalized.
        ~SyncedModule() {
            module::LibExit();
            sqlite3_close(host);
        }
    };

private slots:
    // Qt calls this before every test function and data row. The log is emptied because
    // loadAndReleaseOrder compares it whole, and the offset returns to 0 so that one test's clock
    // difference does not carry over to the next.
    void init() {
        module::lifecycleLog().clear();
        writeSettings(0);
    }

    void loadAndReleaseOrder() {
        module::InitializeModule();
        QVERIFY(F_Erro && DataModule_Library && F_PesquisaGlobal5Report);
        module::LibExit(); // right after load, without DBSync
        // Objects are freed in the order of their creation, not in reverse: of the 12 entries
        // expected, the first is "create F_PesquisaGlobal" and the seventh "free
        // F_PesquisaGlobal".
        const QStringList order{
            "F_PesquisaGlobal", "F_PesquisaGlobal2", "F_PesquisaGlobal5", "F_PesquisaGlobal5Report",
            "F_Erro",           "DataModule_Library"};
        QStringList expected;
        for (const QString& o : order)
            expected << "create " + o;
        for (const QString& o : order)
            expected << "free " + o;
        QCOMPARE(module::lifecycleLog(), expected);
        QVERIFY(!F_PesquisaGlobal && !F_PesquisaGlobal2 && !F_PesquisaGlobal5 && !F_PesquisaGlobal5Report);
        QVERIFY(!F_Erro && !DataModule_Library);
    }

    void dbSyncTakesTheHostsConnectionAndParameters_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("name");
        QTest::newRow("spanish") << "2" << 2 << "Spanish";
        // Text that is no number falls back to language 1, unlike "0", which makes DBSync throw in
        // languageZeroFailsAfterTheOtherSteps.
        QTest::newRow("not a number") << "dois" << 1 << "Portuguese";
        // A null string, not an empty one: on null the test leaves the LANGUAGE row out
        // altogether.
        QTest::newRow("missing") << QString() << 1 << "Portuguese";
        // 7 becomes the active number although no name goes with it, so number and name can
        // disagree.
        QTest::newRow("above three keeps the name") << "7" << 7 << "Portuguese";
    }

    void dbSyncTakesTheHostsConnectionAndParameters() {
        QFETCH(QString, language);
        QFETCH(int, active);
        QFETCH(QString, name);
        TestDatabase db;
        connection::Context hostContext;
        QList<QPair<QString, QString>> params{{"USER NAME", "OPERADOR"}, {"DEFAULT COMPANY", "1"}};
        if (!language.isNull())
            params << qMakePair(QStringLiteral("LANGUAGE"), language);
        db.closeSession();
        sqlite3* host = hostConnection(db, hostContext, params);
        module::InitializeModule();
        module::DBSync(host);
        Session& session = DataModule_Library->Database1;
        // The session borrows the host's handle: it is connected but not the owner, so LibExit
        // leaves the handle open and the host closes it at the end.
        QVERIFY(session.isConnected() && !session.ownsConnection());
        QCOMPARE(session.param("DEFAULT COMPANY"), QStringLiteral("1"));
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), active);
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguageName(), name);
        // DBSync empties the table once it has the parameters, which is why the second call below
        // finds none.
        QCOMPARE(session.run("select count(*) from velda.velda_session").rows[0][0].toInt(), 0);
        // Again, without new rows from the host: no parameters, Portuguese.
        module::DBSync(host);
        QVERIFY(session.params().isEmpty());
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 1);
        module::LibExit();
        QCOMPARE(sqlite3_close(host), SQLITE_OK); // the module let go of the host's connection
    }

    // The exception comes after the connection and the parameters are in place, so a caller that
    // catches it holds a partly synchronised module and still has to call LibExit.
    void languageZeroFailsAfterTheOtherSteps() {
        TestDatabase db;
        db.closeSession();
        connection::Context hostContext;
        sqlite3* host = hostConnection(db, hostContext, {{"DEFAULT COMPANY", "3"}, {"LANGUAGE", "0"}});
        module::InitializeModule();
        QVERIFY_THROWS_EXCEPTION(std::exception, module::DBSync(host));
        QVERIFY(DataModule_Library->Database1.isConnected());
        QCOMPARE(DataModule_Library->Database1.param("DEFAULT COMPANY"), QStringLiteral("3"));
        module::LibExit();
        sqlite3_close(host);
    }

    void clockCheck_data() {
        QTest::addColumn<double>("offsetDays");
        QTest::addColumn<bool>("refused");
        // Offsets are in days: 3 hours are 3/24 = 0.125, and 1000 * ms is one second, so the
        // refused rows lie at 3 h 0 min 1 s. The limit itself is still accepted.
        const double ms = 1.0 / 86400000.0;
        QTest::newRow("same time") << 0.0 << false;
        QTest::newRow("exactly 3 hours ahead") << 0.125 << false;
        QTest::newRow("exactly 3 hours behind") << -0.125 << false;
        QTest::newRow("just over 3 hours ahead") << 0.125 + 1000 * ms << true;
        QTest::newRow("just over 3 hours behind") << -0.125 - 1000 * ms << true;
    }

    void clockCheck() {
        QFETCH(double, offsetDays);
        QFETCH(bool, refused);
        // 46000.5 and 0.125 are exact in binary, so the difference comes out as exactly 0.125 and
        // the rows at the limit do not hinge on rounding.
        const double local = 46000.5;
        QCOMPARE(module::clocksTooFarApart(local + offsetDays, local), refused);
    }

    void modalOpeningRefusedWhenTheServerClockIsFarAway() {
        writeSettings(3.5);
        SyncedModule synced(*this);
        QString seen;
        // The modal call below blocks, so the timer is queued before it and fires inside the
        // message box's own event loop. Without the close() that call would not return.
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) {
                seen = box->text();
                box->close();
            }
        });
        module::Ex_F_ProducaoAutomatizada(true);
        QCOMPARE(seen, QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
        QVERIFY(!F_ProducaoAutomatizada); // freed without having been shown
    }

    void modalAndModelessOpenings() {
        writeSettings(24); // a day apart: only the modal opening compares the clocks
        SyncedModule synced(*this);
        module::Ex_F_ProducaoAutomatizada(false);
        // A QPointer turns null when the window is deleted, which is how the test sees the
        // release; a plain pointer would dangle.
        QPointer<TF_ProducaoAutomatizada> window = F_ProducaoAutomatizada.data();
        QVERIFY(window && window->isVisible());
        window->close(); // a modeless window frees itself when closed
        // Keeps the event loop running while it waits, so a deletion deferred to the loop can take
        // place.
        QTRY_VERIFY(!window);

        // 2.9 hours is under the limit of 3, so the modal opening goes through. The module is
        // unloaded and loaded again on the same host connection; the LibExit in SyncedModule's
        // destructor then pairs with this second load.
        writeSettings(2.9);
        module::LibExit();
        module::InitializeModule();
        module::DBSync(synced.host);
        bool shown = false;
        QTimer::singleShot(0, [&shown] {
            if (auto* w = qobject_cast<TF_ProducaoAutomatizada*>(QApplication::activeModalWidget())) {
                shown = w->isVisible();
                w->close();
            }
        });
        module::Ex_F_ProducaoAutomatizada(true);
        QVERIFY(shown);
        QVERIFY(!F_ProducaoAutomatizada); // a modal window is freed when the call returns
    }

    // From DBSync on, a statement that fails in a window's handler reaches the error dialog, worded
    // by the database, and the operator can copy what went wrong for support.
    void aFailingStatementInAWindowReachesTheErrorDialog() {
        SyncedModule synced(*this);
        module::Ex_F_ProducaoAutomatizada(false);
        QPointer<TF_ProducaoAutomatizada> window = F_ProducaoAutomatizada.data();
        QVERIFY(window);
        // The table goes after the window has opened, so the failure arises in the refresh
        // button's handler and not during the opening.
        QCOMPARE(
            sqlite3_exec(synced.host, "DROP TABLE velda_pcp__producao_automatica", nullptr, nullptr, nullptr),
            SQLITE_OK);
        QString memo, clipboard;
        // The texts are collected while the dialog is still up: first the memo, then the clipboard
        // after the copy action, and last the click on SpeedButton1.
        ModalWatch watch([&](QWidget* modal) {
            QCOMPARE(modal, static_cast<QWidget*>(F_Erro));
            memo = F_Erro->Memo1->toPlainText();
            F_Erro->Copiarinformaestcnicas1->trigger();
            clipboard = QGuiApplication::clipboard()->text();
            F_Erro->SpeedButton1->click();
        });
        window->findChild<QToolButton*>("btnatualizar")->click();
        QVERIFY(watch.seen());
        // The table dropped is velda_pcp__producao_automatica, but the message has to name it with
        // a dot.
        QVERIFY2(memo.contains("velda_pcp.producao_automatica"), qPrintable(memo));
        QVERIFY2(clipboard.contains("****** Mensagem Técnica ******\r\n" + F_Erro->sMensagemTecnica),
                 qPrintable(clipboard));
        QVERIFY(F_Erro->sMensagemTecnica.contains("velda_pcp.producao_automatica"));
        window->close();
        QTRY_VERIFY(!window);
    }

    // The shared library as a host loads it: C exports, failures kept for LastErrorMessage.
    void exportsOfTheLoadedModule() {
        void* lib = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(lib, dlerror());
        // dlsym gives an untyped address, so these signatures are spelled out by hand and must
        // match the exports; the compiler cannot catch a mismatch.
        auto dbSync = reinterpret_cast<void (*)(int32_t, void*, int32_t)>(dlsym(lib, "DBSync"));
        auto libExit = reinterpret_cast<void (*)()>(dlsym(lib, "LibExit"));
        auto lastError = reinterpret_cast<const char* (*)()>(dlsym(lib, "LastErrorMessage"));
        QVERIFY(dbSync && libExit && lastError && dlsym(lib, "Ex_F_ProducaoAutomatizada") &&
                dlsym(lib, "RunStationHeadless"));
        // This is the mangled C++ name of module::LibExit(), which must stay hidden although the C
        // export LibExit is found.
        QVERIFY(!dlsym(lib, "_ZN6module8LibExitEv")); // nothing else is visible

        // A database without the host's tables: DBSync fails, and says why.
        connection::Context context;
        sqlite3* empty =
            connection::open(dir.filePath("vazio.db"), "U", connection::OpenMode::CreateIfMissing, &context);
        // The export returns nothing, so the text kept for LastErrorMessage is the sign of failure
        // here.
        dbSync(0, empty, 0);
        QVERIFY2(QString::fromUtf8(lastError()).contains("velda.velda_session"), lastError());
        libExit();
        QCOMPARE(QString::fromUtf8(lastError()), QString());
        QCOMPARE(sqlite3_close(empty), SQLITE_OK);
        dlclose(lib);
    }
};

QTEST_MAIN(ModuleTest)
#include "module_test.moc"
