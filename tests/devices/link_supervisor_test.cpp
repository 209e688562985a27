// The watch over one link: the back-off between attempts, one notice per change of state (not per
// attempt), the time down and the reconnections counted, and no attempt once the link is retired.
#include "link_supervisor.h"

#include <QtTest>

class LinkSupervisorTest : public QObject {
    Q_OBJECT

private slots:
    void theBackOffDoublesUpToItsCeiling_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("the loss") << 1 << 500;
        QTest::newRow("second") << 2 << 1000;
        QTest::newRow("third") << 3 << 2000;
        QTest::newRow("fifth") << 5 << 8000;
        QTest::newRow("sixth, at the ceiling") << 6 << 10000;
        QTest::newRow("long after") << 1000 << 10000;
    }
    void theBackOffDoublesUpToItsCeiling() {
        QFETCH(int, failures);
        QFETCH(int, delayMs);
        QCOMPARE(int(LinkSupervisor::retryDelay(failures).count()), delayMs);
    }

    // A link worked from another thread asks when an attempt is due; notices that the link is
    // still down do not put the attempt off, a failed attempt does, and only changes are said.
    void eachChangeIsSaidOnce() {
        LinkSupervisor link(QStringLiteral("CLP"));
        QList<LinkStatus> said;
        link.changed = [&](const LinkStatus& status) { said << status; };
        link.up();
        link.up();
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.last().stateText(), QStringLiteral("ligado"));

        link.down(QStringLiteral("servidor não responde"));
        QVERIFY(!link.attemptDue()); // the first back-off has not passed
        for (int i = 0; i < 50; ++i)
            link.down(QStringLiteral("a tag não pôde ser lida")); // every poll that fails
        QCOMPARE(said.size(), 2);
        QCOMPARE(said.last().state, LinkState::Reconnecting);
        QCOMPARE(said.last().reason, QStringLiteral("servidor não responde"));
        QVERIFY(said.last().changeLine().startsWith(QStringLiteral("Ligação CLP: reconectando desde ")));
        QVERIFY(QTest::qWaitFor([&] { return link.attemptDue(); }, 2000));
        QVERIFY(!link.attemptDue());           // one attempt at a time
        link.down(QStringLiteral("recusado")); // the attempt failed: the next one waits 1 s
        QCOMPARE(said.size(), 2);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(QTest::qWaitFor([&] { return link.attemptDue(); }, 3000));
        QVERIFY(waited.elapsed() >= 900);

        link.up();
        QCOMPARE(said.size(), 3);
        QCOMPARE(said.last().reconnections, 1);
        QVERIFY(said.last().downMs >= 1400);
        link.retire();
        QCOMPARE(said.size(), 4);
        QCOMPARE(said.last().stateText(), QStringLiteral("ausente"));
        link.down(QStringLiteral("depois do fim"));
        link.up();
        QCOMPARE(said.size(), 4);
        QVERIFY(!link.attemptDue());
    }

    // A link never watched (a scale the line does not use) says nothing when it is retired.
    void aLinkNeverWatchedSaysNothing() {
        LinkSupervisor link(QStringLiteral("Balança"));
        int said = 0;
        link.changed = [&](const LinkStatus&) { ++said; };
        link.retire();
        QCOMPARE(said, 0);
    }

    // A link with an attempt function is tried from its own timer until it reports up; then no
    // attempt comes any more.
    void attemptsComeFromTheTimerUntilTheLinkIsUp() {
        int attempts = 0;
        LinkSupervisor* link = nullptr;
        LinkSupervisor owner(QStringLiteral("Host Aplipack"), [&] {
            ++attempts;
            if (attempts < 2)
                link->down(QStringLiteral("recusado"));
            else
                link->up();
        });
        link = &owner;
        owner.down(QStringLiteral("não estava lá"));
        QVERIFY(QTest::qWaitFor([&] { return owner.isUp(); }, 5000));
        QCOMPARE(attempts, 2);
        QTest::qWait(700); // no attempt is due: nothing may come
        QCOMPARE(attempts, 2);
        QCOMPARE(owner.status().reconnections, 1);
    }
};

QTEST_GUILESS_MAIN(LinkSupervisorTest)
#include "link_supervisor_test.moc"
