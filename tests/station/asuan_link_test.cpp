// The Asuan line of the demo plant started by the station: the set-up of its PLC tags through the
// OPC client library, and what the station records and does when the set-up falls short.
#include "error_codes.h"
#include "station_controller.h"
#include "test_database.h"

#include <QSignalSpy>
#include <QtTest>

class AsuanLinkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    int recordsWith(ErrorCode code, const QString& lineCondition) {
        return db
            ->scalar(QStringLiteral("select count(*) from velda_pcp.producao_automatica where mensagem_erro = :m "
                                    "and %1")
                         .arg(lineCondition),
                     {{QStringLiteral("m"), errorText(code)}})
            .toInt();
    }

private slots:
    void init() { db = std::make_unique<TestDatabase>(true); }
    void cleanup() { db.reset(); }

    // The client library is not in the program's folder: one record of the missing library on the
    // line, one record for each of the 34 tags (read tags 0 to 31, the identifier, the ERP-available
    // tag) that could not be registered; the cycle still starts, and it ends as a failed one.
    void withoutTheClientLibrary() {
        StationController station;
        station.load();
        QVERIFY(station.selectLineById(3));
        QSignalSpy warnings(&station, &StationController::warningRaised);
        station.toggleCycle();
        QVERIFY(station.isRunning());
        QCOMPARE(recordsWith(ErrorCode::ERROR_9994, QStringLiteral("id_linha_producao = 3")), 1);
        QCOMPARE(recordsWith(ErrorCode::ERROR_9996, QStringLiteral("id_linha_producao is null")), 34);
        // The connection could not even be tried: no message box for a server that refused it.
        for (const QList<QVariant>& warning : std::as_const(warnings))
            QVERIFY(!warning.value(0).toString().contains(QStringLiteral("ERROR_9995")));
        station.toggleCycle();
        QTRY_VERIFY_WITH_TIMEOUT(!station.isRunning() && !station.currentCycle(), 10000);
        QVERIFY(station.lastCycleFailed());
        QCOMPARE(station.progressText(), QStringLiteral("Parado"));
    }
};

QTEST_MAIN(AsuanLinkTest)
#include "asuan_link_test.moc"
