#pragma once

#include "error_codes.h"
#include "reading_thread.h"
#include "station_controller.h"
#include "label_job.h"
#include "label_printers.h"
#include "test_database.h"
#include "torfresma_server.h"
#include "torfresma_source.h"

#include <QTcpSocket>
#include <QtTest>

// The demo plant with the station running line 1 (Torfresma) and a conveyor peer connected to it
// on 127.0.0.1; `box` sends one reading and returns what the line hears.
class CycleFixture : public QObject {
public:
    std::unique_ptr<TestDatabase> db = std::make_unique<TestDatabase>(true);
    std::unique_ptr<StationController> station;
    std::unique_ptr<QTcpSocket> peer;
    QByteArray received;

    static QString accepted() { return QStringLiteral("200: Transação OK"); }
    static QString rejected(ErrorCode code) { return QStringLiteral("400: ") + errorText(code); }

    // A reading string: product, pre-label, "R1 ", pieces, "%", grams, "g".
    static QByteArray reading(int product, qint64 preLabel, const QString& pieces, const QString& grams) {
        return (QString::number(product).rightJustified(9, u'0') +
                QString::number(preLabel).rightJustified(10, u'0') + QStringLiteral("R1 ") + pieces + u'%' +
                grams + u'g')
            .toLatin1();
    }

    // Labels print into a file beside the database, without the pause a real printer needs.
    CycleFixture() { TGeraEtiquetaTesteira::setPauseAfterPrintMs(0); }

    ~CycleFixture() override {
        peer.reset();
        station.reset(); // stops the cycle and waits for it
        // Printers and label jobs use the database freed below.
        LabelPrinters::module().stopAll();
        TGeraEtiquetaTesteira::waitForAll();
    }

    // Returns false (after a failed check) when the line could not be started.
    bool start(int line = 1) {
        db->run("update velda_pcp.linha_producao set port_automatizacao = 0 where id_linha_producao = :l",
                {{"l", line}});
        station = std::make_unique<StationController>();
        station->load();
        if (!station->selectLineById(line))
            return false;
        station->toggleCycle();
        TorfresmaServer* server = this->server();
        if (!station->isRunning() || !server || !server->isListening())
            return false;
        peer = std::make_unique<QTcpSocket>();
        connect(peer.get(), &QTcpSocket::readyRead, this, [this] { received += peer->readAll(); });
        peer->connectToHost(QHostAddress::LocalHost, server->serverPort());
        return peer->waitForConnected(5000) &&
               QTest::qWaitFor([server] { return server->clientCount() == 1; }, 5000);
    }

    // The server of the running cycle, where the conveyor connects.
    TorfresmaServer* server() const {
        return station && station->currentCycle()
                   ? TorfresmaSource::serverOf(station->currentCycle()->source())
                   : nullptr;
    }

    QString box(const QByteArray& message, const QString& expected) {
        received.clear();
        peer->write(message);
        // A different answer may be shorter: whatever came is what the line heard.
        [[maybe_unused]] const bool complete =
            QTest::qWaitFor([&] { return received.size() >= expected.toLatin1().size(); }, 10000);
        return QString::fromLatin1(received);
    }

    QVariant scalar(const QString& sql, const QVector<Bind>& binds = {}) { return db->scalar(sql, binds); }
    int records() { return scalar("select count(*) from velda_pcp.producao_automatica").toInt(); }
};
