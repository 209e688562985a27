// The arithmetic of a box without a database or a line: its tare, the item's limits and the checks
// at and around each bound.
#include "box_arithmetic.h"

#include <QtTest>

Q_DECLARE_METATYPE(TareInputs)
Q_DECLARE_METATYPE(std::optional<ErrorCode>)

namespace {

constexpr double kEpsilon = 1e-9;

std::optional<ErrorCode> none() {
    return std::nullopt;
}

} // namespace

class BoxArithmeticTest : public QObject {
    Q_OBJECT

private slots:
    void tare_data() {
        QTest::addColumn<TareInputs>("in");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("trolley");
        QTest::addColumn<double>("hanger");

        TareInputs base;
        base.totalTare = 0.8;
        QTest::newRow("the product's tare for its pieces") << base << 0.8 << 0.0 << 0.0;

        TareInputs programmed = base;
        programmed.programmedTare = 1.2;
        QTest::newRow("the item's own tare wins") << programmed << 1.2 << 0.0 << 0.0;

        // Plastic packaging: the outer packaging (0.5) counted by the product's tare is replaced by
        // the plastic (0.1), so 0.4 comes off.
        TareInputs plastic = base;
        plastic.plasticPackaging = true;
        plastic.packaging = 0.5;
        plastic.plasticPackagingWeight = 0.1;
        QTest::newRow("plastic packaging") << plastic << 0.4 << 0.0 << 0.0;

        TareInputs plasticProgrammed = plastic;
        plasticProgrammed.programmedTare = 1.0;
        QTest::newRow("plastic packaging on the item's tare") << plasticProgrammed << 0.6 << 0.0 << 0.0;

        TareInputs notPlastic = base;
        notPlastic.packaging = 0.5;
        notPlastic.plasticPackagingWeight = 0.1;
        QTest::newRow("plastic weight without plastic packaging") << notPlastic << 0.8 << 0.0 << 0.0;

        TareInputs carcass = base;
        carcass.carcass = true;
        carcass.plantTrolley = 2.0;
        carcass.plantHanger = 1.5;
        QTest::newRow("carcass: the plant's trolley, no hanger") << carcass << 2.8 << 2.0 << 0.0;

        TareInputs ownTrolley = carcass;
        ownTrolley.productTrolley = 3.0;
        QTest::newRow("carcass: the product's trolley") << ownTrolley << 3.8 << 3.0 << 0.0;

        TareInputs hanger = carcass;
        hanger.usesHanger = true;
        QTest::newRow("carcass with hanger: the plant's") << hanger << 4.3 << 2.0 << 1.5;

        TareInputs ownHanger = hanger;
        ownHanger.productHanger = 0.5;
        QTest::newRow("carcass with hanger: the product's") << ownHanger << 3.3 << 2.0 << 0.5;

        TareInputs notCarcass = hanger;
        notCarcass.carcass = false;
        notCarcass.productTrolley = 3.0;
        QTest::newRow("trolley and hanger only for carcasses") << notCarcass << 0.8 << 0.0 << 0.0;
    }

    void tare() {
        QFETCH(TareInputs, in);
        QFETCH(double, total);
        QFETCH(double, trolley);
        QFETCH(double, hanger);
        const Tare tare = computeTare(in);
        QVERIFY2(qAbs(tare.total - total) < kEpsilon, qPrintable(QString::number(tare.total, 'g', 17)));
        QCOMPARE(tare.trolley, trolley);
        QCOMPARE(tare.hanger, hanger);
        QCOMPARE(tare.packaging, in.packaging);
        QCOMPARE(tare.packageTare, in.packageTare);
    }

    void itemWeightLimits_data() {
        QTest::addColumn<double>("gross");
        QTest::addColumn<double>("minimumLimit");
        QTest::addColumn<double>("maximumLimit");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("from the gross weight") << 10.0 << 0.0 << 0.0 << 7.0 << 17.0;
        QTest::newRow("the item's own limits") << 10.0 << 15.0 << 30.0 << 15.0 << 30.0;
        QTest::newRow("only a minimum of its own") << 10.0 << 5.0 << 0.0 << 5.0 << 17.0;
        QTest::newRow("no gross weight, no limits") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    }

    void itemWeightLimits() {
        QFETCH(double, gross);
        QFETCH(double, minimumLimit);
        QFETCH(double, maximumLimit);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        const WeightLimits limits = ::itemWeightLimits(gross, minimumLimit, maximumLimit);
        QVERIFY(qAbs(limits.minimum - minimum) < kEpsilon);
        QVERIFY(qAbs(limits.maximum - maximum) < kEpsilon);
    }

    void pieces_data() {
        QTest::addColumn<qint64>("pieces");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<std::optional<ErrorCode>>("error");
        QTest::newRow("below the minimum")
            << qint64(0) << 1.0 << 10.0 << std::optional(ErrorCode::ERROR_0011);
        QTest::newRow("at the minimum") << qint64(1) << 1.0 << 10.0 << none();
        QTest::newRow("at the maximum") << qint64(10) << 1.0 << 10.0 << none();
        QTest::newRow("above the maximum")
            << qint64(11) << 1.0 << 10.0 << std::optional(ErrorCode::ERROR_0012);
        QTest::newRow("no maximum, no pieces") << qint64(0) << 0.0 << 0.0 << none();
        QTest::newRow("no maximum, two pieces")
            << qint64(2) << 0.0 << 0.0 << std::optional(ErrorCode::ERROR_0012);
    }

    void pieces() {
        QFETCH(qint64, pieces);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(std::optional<ErrorCode>, error);
        QCOMPARE(checkPieces(pieces, {minimum, maximum}), error);
    }

    void weight_data() {
        QTest::addColumn<double>("read");
        QTest::addColumn<double>("tare");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<double>("net");
        QTest::addColumn<double>("realStandard");
        QTest::addColumn<std::optional<ErrorCode>>("error");
        // Limits 7 to 17 kg net; a standard weight of 20 kg with 0.5 kg either way.
        QTest::newRow("below the minimum")
            << 6.999 << 0.0 << false << 6.999 << 0.0 << std::optional(ErrorCode::ERROR_0008);
        QTest::newRow("at the minimum") << 7.0 << 0.0 << false << 7.0 << 0.0 << none();
        QTest::newRow("at the maximum") << 17.0 << 0.0 << false << 17.0 << 0.0 << none();
        QTest::newRow("above the maximum")
            << 17.001 << 0.0 << false << 17.001 << 0.0 << std::optional(ErrorCode::ERROR_0009);
        QTest::newRow("the tare comes off") << 17.5 << 0.5 << false << 17.0 << 0.0 << none();
        QTest::newRow("above once the tare is off")
            << 18.0 << 0.5 << false << 17.5 << 0.0 << std::optional(ErrorCode::ERROR_0009);
        QTest::newRow("standard: within the band") << 20.3 << 0.0 << true << 20.0 << 20.3 << none();
        QTest::newRow("standard: at the top of the band") << 20.5 << 0.0 << true << 20.0 << 20.5 << none();
        QTest::newRow("standard: at the bottom of the band") << 19.5 << 0.0 << true << 20.0 << 19.5 << none();
        QTest::newRow("standard: above the band")
            << 20.6 << 0.0 << true << 20.6 << 20.6 << std::optional(ErrorCode::ERROR_0015);
        QTest::newRow("standard: below the band")
            << 19.4 << 0.0 << true << 19.4 << 19.4 << std::optional(ErrorCode::ERROR_0015);
        QTest::newRow("standard: net of the tare") << 21.1 << 0.8 << true << 20.0 << 20.3 << none();
        QTest::newRow("standard: the item's limits do not count")
            << 20.0 << 0.0 << true << 20.0 << 20.0 << none();
    }

    void weight() {
        QFETCH(double, read);
        QFETCH(double, tare);
        QFETCH(bool, standard);
        QFETCH(double, net);
        QFETCH(double, realStandard);
        QFETCH(std::optional<ErrorCode>, error);
        const WeighedBox box = weighBox(read, tare, {7.0, 17.0}, {standard, 20.0, 0.5, 0.5});
        QVERIFY2(qAbs(box.net - net) < kEpsilon, qPrintable(QString::number(box.net, 'g', 17)));
        QVERIFY2(qAbs(box.realStandard - realStandard) < kEpsilon,
                 qPrintable(QString::number(box.realStandard, 'g', 17)));
        QCOMPARE(box.error, error);
    }

    void productionDay_data() {
        QTest::addColumn<QString>("dayStart");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("daysBack");
        QTest::newRow("before the plant's day begins") << "06:00"
                                                       << "05:59" << 1;
        QTest::newRow("when it begins") << "06:00"
                                        << "06:00" << 0;
        QTest::newRow("after it began") << "06:00"
                                        << "23:10" << 0;
        QTest::newRow("no start of day") << ""
                                         << "00:10" << 0;
    }

    void productionDay() {
        QFETCH(QString, dayStart);
        QFETCH(QString, now);
        QFETCH(int, daysBack);
        const QDate server(2026, 12, 1);
        QCOMPARE(::productionDay(server, dayStart, now), server.addDays(-daysBack));
    }
};

QTEST_GUILESS_MAIN(BoxArithmeticTest)
#include "box_arithmetic_test.moc"
