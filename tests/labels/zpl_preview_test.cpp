// The picture of a ZPL label: its size, where text and boxes land and how big, barcodes that a
// reader decodes back with one module the set number of dots, and the messages on odd input.
#include "zpl_preview.h"

#include <QTemporaryDir>
#include <QtTest>
#include <ZXing/ReadBarcode.h>
#include <thread>

namespace {

const QString kDemoLabel =
    QStringLiteral("^XA^CI28^PW812^LL609"
                   "^FO30,25^A0N,32,32^FDFrigorífico Exemplo^FS"
                   "^FO30,65^A0N,24,24^FDSIF 1234^FS"
                   "^FO30,110^A0N,44,44^FDPicanha bovina resfriada^FS"
                   "^FO30,170^A0N,28,28^FDProduto: 2001^FS"
                   "^FO30,210^A0N,28,28^FDProdução: 18/12/2026   Validade: 17/01/2027^FS"
                   "^FO30,255^A0N,40,40^FDPeso líquido: 18,800 kg^FS"
                   "^FO30,305^A0N,26,26^FDPeso bruto: 19,500 kg   Tara: 0,700 kg^FS"
                   "^FO30,360^BY3^BCN,120,Y,N,N^FD000023001^FS^XZ");

bool isInk(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// The smallest rectangle holding every black dot of `area` (the whole picture when empty).
QRect inkBounds(const QImage& image, QRect area = {}) {
    area = area.isNull() ? image.rect() : area & image.rect();
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isInk(image, x, y))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// `area` is where a reader is aimed: zxing-cpp 1.4 finds a small Data Matrix in a large picture only
// that way.
std::vector<ZXing::Result> readBarcodes(const QImage& image, ZXing::BarcodeFormat format,
                                        const std::string& characterSet = {}, const QRect& area = {}) {
    const QImage gray =
        image.copy(area.isNull() ? image.rect() : area).convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(true);
    hints.setTryDownscale(false); // 1.4 asserts while merging the linear results of two scales
    if (!characterSet.empty())
        hints.setCharacterSet(characterSet);
    return ZXing::ReadBarcodes(view, hints);
}

ZplPreview::Result render(const QString& body) {
    return ZplPreview::render(QStringLiteral("^XA") + body + "^XZ");
}

} // namespace

class ZplPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void demo_box_label() {
        const ZplPreview::Result r = ZplPreview::render(kDemoLabel);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.image.size(), QSize(812, 609));
        QCOMPARE(r.warnings, QStringList());
        QCOMPARE(r.skipped, QStringList());

        const auto codes = readBarcodes(r.image, ZXing::BarcodeFormat::Code128);
        QCOMPARE(int(codes.size()), 1);
        QCOMPARE(QString::fromStdString(codes.front().text()), QStringLiteral("000023001"));
        const ZXing::PointI corner = codes.front().position().topLeft();
        QVERIFY2(qAbs(corner.x - 30) <= 6 && corner.y >= 355 && corner.y < 480,
                 qPrintable(QStringLiteral("%1,%2").arg(corner.x).arg(corner.y)));
        // Subset B, as the printer encodes data without a start invocation: 9 characters, start, check
        // and stop make 134 modules of 3 dots, 120 dots high.
        QCOMPARE(inkBounds(r.image, QRect(0, 335, 812, 145)), QRect(30, 360, 134 * 3, 120));
        // The interpretation line is centred under the bars.
        const QRect line = inkBounds(r.image, QRect(0, 480, 812, 129));
        QVERIFY(!line.isNull());
        QVERIFY2(qAbs(line.center().x() - (30 + 201)) <= 4, qPrintable(QString::number(line.center().x())));

        // The company's name starts at its field origin and keeps within its 32-dot cell.
        QCOMPARE(inkBounds(r.image, QRect(0, 0, 812, 25)), QRect());
        const QRect name = inkBounds(r.image, QRect(0, 0, 812, 64));
        QVERIFY2(name.left() >= 30 && name.left() <= 34 && name.top() >= 25 && name.bottom() < 25 + 32,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(name.x())
                                .arg(name.y())
                                .arg(name.width())
                                .arg(name.height())));
        QVERIFY(name.height() >= 24);
        QVERIFY2(name.right() > 250 && name.right() < 420, qPrintable(QString::number(name.right())));
    }

    void text_size_and_origin_data() {
        QTest::addColumn<QString>("zpl");
        QTest::addColumn<QRect>("cell"); // every dot of the text lies in it
        QTest::addColumn<bool>("upright");
        QTest::addColumn<int>("minSpan"); // of "Hg" across the lines of text
        QTest::newRow("20 dots") << "^FO100,100^A0N,20,20^FDHg^FS" << QRect(100, 100, 700, 20) << true << 15;
        QTest::newRow("80 dots") << "^FO100,100^A0N,80,80^FDHg^FS" << QRect(100, 100, 700, 80) << true << 60;
        QTest::newRow("^CF without ^A")
            << "^CF0,40^FO100,100^FDHg^FS" << QRect(100, 100, 700, 40) << true << 30;
        QTest::newRow("^LH moves the origin")
            << "^LH50,40^FO100,100^A0N,40,40^FDHg^FS" << QRect(150, 140, 650, 40) << true << 30;
        QTest::newRow("^FT: baseline") // ascent of 40 dots is about 32
            << "^FT100,140^A0N,40,40^FDHg^FS" << QRect(100, 106, 700, 44) << true << 30;
        QTest::newRow("rotated 90") << "^FO100,100^A0R,40,40^FDHg^FS" << QRect(100, 100, 40, 700) << false
                                    << 30;
        QTest::newRow("inverted") << "^FO100,100^A0I,40,40^FDHg^FS" << QRect(100, 100, 700, 40) << true << 30;
        QTest::newRow("^FW gives the rotation")
            << "^FWB^FO100,100^A0,40,40^FDHg^FS" << QRect(100, 100, 40, 700) << false << 30;
    }

    void text_size_and_origin() {
        QFETCH(QString, zpl);
        QFETCH(QRect, cell);
        QFETCH(bool, upright);
        QFETCH(int, minSpan);
        const ZplPreview::Result r = render(zpl);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.warnings, QStringList());
        const QRect ink = inkBounds(r.image);
        QVERIFY(!ink.isNull());
        QVERIFY2(
            cell.contains(ink),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        QVERIFY((upright ? ink.height() : ink.width()) >= minSpan);
        QVERIFY(upright ? ink.width() > ink.height() : ink.height() > ink.width());
    }

    void text_width_follows_the_font_width() {
        const QRect normal = inkBounds(render(QStringLiteral("^FO10,10^A0N,40,40^FDHHHHHH^FS")).image);
        const QRect narrow = inkBounds(render(QStringLiteral("^FO10,10^A0N,40,20^FDHHHHHH^FS")).image);
        QCOMPARE(narrow.height(), normal.height());
        QVERIFY2(qAbs(2.0 * narrow.width() / normal.width() - 1) < 0.1,
                 qPrintable(QStringLiteral("%1 %2").arg(narrow.width()).arg(normal.width())));
    }

    void text_block_data() {
        QTest::addColumn<QString>("zpl");
        QTest::addColumn<QRect>("block");        // every dot lies in it
        QTest::addColumn<QList<QRect>>("inked"); // each has some ink
        QTest::addColumn<QString>("warning");
        const QString meat = QStringLiteral("Picanha bovina resfriada embalada a vácuo em caixa de papelão");
        QTest::newRow("wrapped into the width")
            << "^FO20,20^A0N,30,30^FB300,9,0,L,0^FD" + meat + "^FS" << QRect(20, 20, 300, 270)
            << QList<QRect>{{20, 20, 300, 30}, {20, 50, 300, 30}, {20, 80, 300, 30}} << QString();
        QTest::newRow("more lines than allowed go over the last")
            << "^FO20,20^A0N,30,30^FB300,2,0,L,0^FD" + meat + "^FS" << QRect(20, 20, 300, 60)
            << QList<QRect>{{20, 20, 300, 30}, {20, 50, 300, 30}} << "não cabe em 2 linha(s) de ^FB";
        QTest::newRow("spacing between lines")
            << "^FO20,20^A0N,30,30^FB300,2,20,L,0^FDPicanha bovina resfriada^FS" << QRect(20, 20, 300, 80)
            << QList<QRect>{{20, 20, 300, 30}, {20, 70, 300, 30}} << QString();
        QTest::newRow("a word longer than the line is broken")
            << "^FO20,20^A0N,30,30^FB150,6^FDCongeladosresfriadosembalados^FS" << QRect(20, 20, 150, 180)
            << QList<QRect>{{20, 20, 150, 30}, {20, 50, 150, 30}} << QString();
        QTest::newRow("\\& breaks the line")
            << "^FO20,20^A0N,30,30^FB600,2^FDSIF\\&1234^FS" << QRect(20, 20, 120, 60)
            << QList<QRect>{{20, 20, 120, 30}, {20, 50, 120, 30}} << QString();
        QTest::newRow("^FT: the last line's baseline")
            << "^FT20,200^A0N,30,30^FB300,2^FDSIF 1234^FS" << QRect(20, 150, 300, 60)
            << QList<QRect>{{20, 150, 300, 30}} << QString();
        QTest::newRow("no width: not printed")
            << "^FO20,20^A0N,30,30^FB,2^FDSIF 1234^FS" << QRect() << QList<QRect>{} << "^FB sem largura";
    }

    void text_block() {
        QFETCH(QString, zpl);
        QFETCH(QRect, block);
        QFETCH(QList<QRect>, inked);
        QFETCH(QString, warning);
        const ZplPreview::Result r = render(zpl);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.warnings.join(u'\n').contains(warning), true);
        QCOMPARE(r.warnings.isEmpty(), warning.isEmpty());
        const QRect ink = inkBounds(r.image);
        QVERIFY2(
            block.isNull() ? ink.isNull() : block.contains(ink),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        for (const QRect& line : inked)
            QVERIFY2(!inkBounds(r.image, line).isNull(),
                     qPrintable(QStringLiteral("line at %1").arg(line.y())));
    }

    void text_block_justification_data() {
        QTest::addColumn<QString>("zpl");
        QTest::addColumn<QRect>("line");
        QTest::addColumn<QString>("edge");
        QTest::addColumn<int>("at");
        const QString words = QStringLiteral("aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt");
        QTest::newRow("left") << "^FO100,20^A0N,30,30^FB400,1,0,L^FDSIF^FS" << QRect(0, 20, 812, 30) << "left"
                              << 100;
        QTest::newRow("centre") << "^FO100,20^A0N,30,30^FB400,1,0,C^FDSIF^FS" << QRect(0, 20, 812, 30)
                                << "centre" << 300;
        QTest::newRow("right") << "^FO100,20^A0N,30,30^FB400,1,0,R^FDSIF^FS" << QRect(0, 20, 812, 30)
                               << "right" << 500;
        QTest::newRow("justified line reaches the right")
            << "^FO100,20^A0N,30,30^FB400,3,0,J^FD" + words + "^FS" << QRect(0, 20, 812, 30) << "right"
            << 500;
        QTest::newRow("hanging indent of the second line")
            << "^FO100,20^A0N,30,30^FB400,2,0,L,60^FD" + words + "^FS" << QRect(0, 50, 812, 30) << "left"
            << 160;
    }

    void text_block_justification() {
        QFETCH(QString, zpl);
        QFETCH(QRect, line);
        QFETCH(QString, edge);
        QFETCH(int, at);
        const QRect ink = inkBounds(render(zpl).image, line);
        QVERIFY(!ink.isNull());
        const int measured = edge == u"left" ? ink.left() : edge == u"right" ? ink.right() : ink.center().x();
        QVERIFY2(qAbs(measured - at) <= 5, qPrintable(QString::number(measured)));
    }

    void code128_data() {
        QTest::addColumn<QString>("zpl");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("bars"); // in dots
        // Modules: 11 a character, start and check included, and 13 for the stop.
        QTest::newRow("subset B by default") << "^BY2^FO20,20^BCN,80,N^FD12345678^FS"
                                             << "12345678" << QSize(123 * 2, 80);
        QTest::newRow(">; starts in subset C") << "^BY2^FO20,20^BCN,80,N^FD>;12345678^FS"
                                               << "12345678" << QSize(79 * 2, 80);
        QTest::newRow("automatic mode") << "^BY2^FO20,20^BCN,80,N,N,N,A^FD12345678^FS"
                                        << "12345678" << QSize(79 * 2, 80);
        QTest::newRow(">: and ><") << "^BY2^FO20,20^BCN,80,N^FD>:AB><C^FS"
                                   << "AB>C" << QSize(79 * 2, 80);
        QTest::newRow("module of 4 dots") << "^BY4^FO20,20^BCN,50,N^FDAB^FS"
                                          << "AB" << QSize(57 * 4, 50);
        QTest::newRow("^BY height") << "^BY2,3,70^FO20,20^BCN,,N^FDAB^FS"
                                    << "AB" << QSize(57 * 2, 70);
        QTest::newRow("rotated 90") << "^BY2^FO100,100^BCR,80,N^FDAB^FS"
                                    << "AB" << QSize(80, 57 * 2);
        QTest::newRow("GS1 mode") << "^BY2^FO20,20^BCN,80,N,N,N,D^FD(01)17891234567892(3102)001880^FS"
                                  << "01178912345678923102001880" << QSize();
    }

    void code128() {
        QFETCH(QString, zpl);
        QFETCH(QString, text);
        QFETCH(QSize, bars);
        const ZplPreview::Result r = render(zpl);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.warnings, QStringList());
        const auto codes = readBarcodes(r.image, ZXing::BarcodeFormat::Code128);
        QCOMPARE(int(codes.size()), 1);
        QCOMPARE(QString::fromStdString(codes.front().text()), text);
        if (bars.isValid())
            QCOMPARE(inkBounds(r.image).size(), bars);
    }

    void interpretation_line_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("below");
        QTest::addColumn<bool>("above");
        QTest::newRow("below") << "Y,N" << true << false;
        QTest::newRow("above") << "Y,Y" << false << true;
        QTest::newRow("none") << "N,N" << false << false;
    }

    void interpretation_line() {
        QFETCH(QString, flags);
        QFETCH(bool, below);
        QFETCH(bool, above);
        const ZplPreview::Result r = render("^BY2^FO20,100^BCN,80," + flags + "^FDABC123^FS");
        QVERIFY2(r.ok(), qPrintable(r.error));
        // The start character opens with a bar two modules wide: the column at x = 20 is the bars' height.
        const QRect bars = inkBounds(r.image, QRect(20, 0, 1, 1000));
        QCOMPARE(bars.height(), 80);
        const QRect all = inkBounds(r.image);
        QVERIFY(all.top() >= 100);
        QCOMPARE(bars.top() == 100, !above);
        QCOMPARE(all.top() < bars.top(), above);
        QCOMPARE(all.bottom() > bars.bottom(), below);
    }

    void data_matrix_data() {
        QTest::addColumn<QString>("zpl");
        QTest::addColumn<QString>("characterSet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("element");
        QTest::addColumn<int>("side"); // in dots; 0 when the data chooses it
        QTest::newRow("ascii") << "^FO100,100^BXN,6,200^FDLOTE 2001 CX 000023001^FS"
                               << ""
                               << "LOTE 2001 CX 000023001" << 6 << 0;
        QTest::newRow("accents, UTF-8") << "^CI28^FO100,100^BXN,6,200^FDPicanha resfriada, produção 18/12^FS"
                                        << "UTF-8"
                                        << "Picanha resfriada, produção 18/12" << 6 << 0;
        QTest::newRow("accents, Windows-1252") << "^FO100,100^BXN,6,200^FDAçúcar e pão^FS"
                                               << "ISO-8859-1"
                                               << "Açúcar e pão" << 6 << 0;
        QTest::newRow("size asked for") << "^FO100,100^BXN,4,200,24,24^FDSIF 1234^FS"
                                        << ""
                                        << "SIF 1234" << 4 << 24 * 4;
        QTest::newRow("element from the ^BY height") << "^BY2,3,100^FO100,100^BXN,,200,20,20^FDSIF 1234^FS"
                                                     << ""
                                                     << "SIF 1234" << 5 << 100;
        QTest::newRow("rotated") << "^FO100,100^BXR,6,200^FDSIF 1234^FS"
                                 << ""
                                 << "SIF 1234" << 6 << 0;
        QTest::newRow("^FH escapes, UTF-8") << "^CI28^FO100,100^FH^BXN,6,200^FDcarne _C3_A9 boa_21^FS"
                                            << "UTF-8"
                                            << "carne é boa!" << 6 << 0;
        QTest::newRow("^FH with its own indicator") << "^FO100,100^FH#^BXN,6,200^FD#41#42C^FS"
                                                    << ""
                                                    << "ABC" << 6 << 0;
    }

    void data_matrix() {
        QFETCH(QString, zpl);
        QFETCH(QString, characterSet);
        QFETCH(QString, text);
        QFETCH(int, element);
        QFETCH(int, side);
        const ZplPreview::Result r = render(zpl);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.warnings, QStringList());
        const QRect ink = inkBounds(r.image);
        const auto codes = readBarcodes(r.image, ZXing::BarcodeFormat::DataMatrix, characterSet.toStdString(),
                                        ink.adjusted(-40, -40, 40, 40));
        QCOMPARE(int(codes.size()), 1);
        QCOMPARE(QString::fromStdString(codes.front().text()), text);
        QCOMPARE(ink.topLeft(), QPoint(100, 100));
        QCOMPARE(ink.width(), ink.height());
        QCOMPARE(ink.width() % element, 0);
        if (side > 0)
            QCOMPARE(ink.width(), side);
    }

    void dots_data() {
        QTest::addColumn<QString>("zpl");
        QTest::addColumn<QList<QPoint>>("black");
        QTest::addColumn<QList<QPoint>>("white");
        QTest::newRow("frame 4 dots thick")
            << "^FO50,50^GB200,100,4^FS"
            << QList<QPoint>{{50, 50}, {249, 50}, {50, 149}, {249, 149}, {53, 100}, {246, 100}, {150, 53}}
            << QList<QPoint>{{54, 100}, {245, 100}, {150, 54}, {150, 145}, {49, 100}, {250, 100}, {150, 150}};
        QTest::newRow("horizontal line")
            << "^FO50,200^GB300,3,3^FS" << QList<QPoint>{{50, 200}, {349, 202}, {200, 201}}
            << QList<QPoint>{{200, 199}, {200, 203}, {350, 201}};
        QTest::newRow("vertical line") << "^FO50,50^GB3,200,3^FS" << QList<QPoint>{{50, 50}, {52, 249}}
                                       << QList<QPoint>{{53, 100}, {49, 100}, {51, 250}};
        QTest::newRow("width below the thickness")
            << "^FO50,50^GB1,100,8^FS" << QList<QPoint>{{57, 149}} << QList<QPoint>{{58, 100}, {50, 150}};
        QTest::newRow("rounded corners")
            << "^FO50,50^GB200,100,6,B,8^FS" << QList<QPoint>{{150, 50}, {50, 100}, {150, 149}}
            << QList<QPoint>{{50, 50}, {249, 149}, {150, 100}};
        QTest::newRow("white box over a black one")
            << "^FO0,0^GB100,100,100^FS^FO25,25^GB50,50,50,W^FS" << QList<QPoint>{{10, 10}, {90, 90}}
            << QList<QPoint>{{50, 50}, {26, 26}};
        QTest::newRow("^FR reverses the field")
            << "^FO0,0^GB100,100,100^FS^FO50,0^FR^GB100,100,100^FS" << QList<QPoint>{{10, 10}, {120, 50}}
            << QList<QPoint>{{50, 50}, {99, 99}};
        QTest::newRow("^LR reverses every field")
            << "^LRY^FO0,0^GB100,100,100^FS^FO50,0^GB100,100,100^FS" << QList<QPoint>{{10, 10}, {120, 50}}
            << QList<QPoint>{{50, 50}, {99, 99}};
        QTest::newRow("^LH") << "^LH100,50^FO0,0^GB10,10,10^FS" << QList<QPoint>{{100, 50}, {109, 59}}
                             << QList<QPoint>{{5, 5}, {99, 50}};
        QTest::newRow("^FT at the bottom corner")
            << "^FT100,100^GB10,10,10^FS" << QList<QPoint>{{100, 90}, {109, 99}}
            << QList<QPoint>{{100, 100}, {100, 89}};
        QTest::newRow("^PO I turns the label")
            << "^PW200^LL100^POI^FO0,0^GB10,10,10^FS" << QList<QPoint>{{199, 99}, {190, 90}}
            << QList<QPoint>{{0, 0}};
        QTest::newRow("^PM Y mirrors it") << "^PW200^LL100^PMY^FO0,0^GB10,10,10^FS"
                                          << QList<QPoint>{{199, 0}, {190, 9}} << QList<QPoint>{{0, 0}};
    }

    void dots() {
        QFETCH(QString, zpl);
        QFETCH(QList<QPoint>, black);
        QFETCH(QList<QPoint>, white);
        const ZplPreview::Result r = render(zpl);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.warnings, QStringList());
        for (const QPoint& p : black)
            QVERIFY2(isInk(r.image, p.x(), p.y()),
                     qPrintable(QStringLiteral("white at %1,%2").arg(p.x()).arg(p.y())));
        for (const QPoint& p : white)
            QVERIFY2(!isInk(r.image, p.x(), p.y()),
                     qPrintable(QStringLiteral("black at %1,%2").arg(p.x()).arg(p.y())));
    }

    void reversed_text_on_a_black_box() {
        const ZplPreview::Result r =
            render(QStringLiteral("^FO0,0^GB300,100,100^FS^FO20,20^A0N,60,60^FR^FDHH^FS"
                                  "^FO400,20^A0N,60,60^FR^FDHH^FS"));
        const QRect inBox(20, 20, 200, 60);
        int white = 0;
        for (int y = inBox.top(); y <= inBox.bottom(); ++y) {
            for (int x = inBox.left(); x <= inBox.right(); ++x)
                white += isInk(r.image, x, y) ? 0 : 1;
        }
        QVERIFY(white > 100);
        QVERIFY(isInk(r.image, 5, 5));
        QVERIFY(!inkBounds(r.image, QRect(400, 20, 300, 60)).isNull()); // on white it prints black
    }

    void odd_input_data() {
        QTest::addColumn<QString>("zpl");
        QTest::addColumn<int>("dotsPerMm");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("inked");
        const QSize fourBySix(812, 1218);
        QTest::newRow("empty") << "" << 8 << "o texto da etiqueta está vazio" << QStringList() << ""
                               << QSize() << false;
        QTest::newRow("blank lines") << " \r\n \r\n"
                                     << 8 << "o texto da etiqueta está vazio" << QStringList() << ""
                                     << QSize() << false;
        QTest::newRow("no ^XA") << "Caixa 000023001 ^FO10,10^FDx^FS^XZ" << 8
                                << "o texto não contém uma etiqueta ZPL (^XA … ^XZ)" << QStringList() << ""
                                << QSize() << false;
        QTest::newRow("nothing in it") << "^XA^XZ" << 8 << "" << QStringList() << "" << fourBySix << false;
        QTest::newRow("other resolution")
            << "^XA^XZ" << 12 << "" << QStringList() << "" << QSize(1200, 1800) << false;
        QTest::newRow("no such resolution")
            << "^XA^XZ" << 7 << "resolução de 7 pontos/mm não existe nas impressoras (use 6, 8, 12 ou 24)"
            << QStringList() << "" << QSize() << false;
        QTest::newRow("unknown commands are skipped")
            << "~SD15^XA^XY1,2^FO10,10^GB50,50,50^FS~HS^XY3^ZZ^XZ" << 8 << ""
            << QStringList{"^XY", "~HS", "^ZZ"} << "" << fourBySix << true;
        QTest::newRow("settings that draw nothing")
            << "^XA^PQ2^MD10^PR4^MNY^FX comentário, com vírgula^FO10,10^GB50,50,50^FS^XZ" << 8 << ""
            << QStringList() << "" << fourBySix << true;
        QTest::newRow("huge width") << "^XA^PW100000^LL200^FO10,10^GB50,50,50^FS^XZ" << 8 << ""
                                    << QStringList()
                                    << "^PW100000 passa do máximo de 4000 pontos: desenhado com 4000"
                                    << QSize(4000, 200) << true;
        QTest::newRow("field without ^FD")
            << "^XA^FO30,60^A0N,30,30^FS^XZ" << 8 << "" << QStringList()
            << "o campo em ^FO30,60 não tem ^FD: nada foi desenhado" << fourBySix << false;
        QTest::newRow("no ^XZ") << "^XA^FO10,10^GB50,50,50^FS^FO100,10^A0N,30,30^FDcortado" << 8 << ""
                                << QStringList()
                                << "a etiqueta não termina com ^XZ: desenhado o que veio antes" << fourBySix
                                << true;
        QTest::newRow("not a number") << "^XA^FOabc,10^GB50,50,50^FS^XZ" << 8 << "" << QStringList()
                                      << "^FO: \"abc\" não é um número; usado 0" << fourBySix << true;
        QTest::newRow("two labels") << "^XA^FO10,10^GB50,50,50^FS^XZ^XA^FO10,10^FDsegunda^FS^XZ" << 8 << ""
                                    << QStringList()
                                    << "o texto tem mais de uma etiqueta: só a primeira foi desenhada"
                                    << fourBySix << true;
        QTest::newRow("off the label")
            << "^XA^PW400^LL400^FO500,10^GB10,10,10^FS^XZ" << 8 << "" << QStringList()
            << "o campo em ^FO500,10 fica fora da etiqueta" << QSize(400, 400) << false;
        QTest::newRow("too much for the size asked")
            << "^XA^FO10,10^BXN,4,200,10,10^FD0123456789ABCDEFGHIJ^FS^XZ" << 8 << "" << QStringList()
            << "^BX em ^FO10,10: \"0123456789ABCDEFGHIJ\" não pôde ser codificado" << fourBySix << false;
        QTest::newRow("no barcode data")
            << "^XA^FO10,10^BCN,50,N^FD^FS^XZ" << 8 << "" << QStringList()
            << "^BC em ^FO10,10: \"\" não pôde ser codificado" << fourBySix << false;
        QTest::newRow("FNC1 invocation")
            << "^XA^FO10,10^BCN,50,N^FD>;>80112345678901231^FS^XZ" << 8 << "" << QStringList()
            << "as invocações >8 não são desenhadas" << fourBySix << true;
    }

    void odd_input() {
        QFETCH(QString, zpl);
        QFETCH(int, dotsPerMm);
        QFETCH(QString, error);
        QFETCH(QStringList, skipped);
        QFETCH(QString, warning);
        QFETCH(QSize, size);
        QFETCH(bool, inked);
        ZplPreview::Options options;
        options.dotsPerMm = dotsPerMm;
        const ZplPreview::Result r = ZplPreview::render(zpl, options);
        QCOMPARE(r.error, error);
        QCOMPARE(r.ok(), error.isEmpty());
        QCOMPARE(r.skipped, skipped);
        QCOMPARE(r.warnings.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY2(r.warnings.front().contains(warning), qPrintable(r.warnings.front()));
        QCOMPARE(r.image.size(), size.isValid() ? size : QSize(0, 0));
        if (r.ok())
            QCOMPARE(!inkBounds(r.image).isNull(), inked);
    }

    void save_png() {
        QTemporaryDir dir;
        const ZplPreview::Result r = ZplPreview::render(kDemoLabel);
        QString error;
        const QString path = dir.filePath(QStringLiteral("etiqueta.png"));
        QVERIFY2(r.savePng(path, &error), qPrintable(error));
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_Grayscale8), r.image);

        const QString nowhere = dir.filePath(QStringLiteral("sem/pasta/etiqueta.png"));
        QVERIFY(!r.savePng(nowhere, &error));
        QVERIFY2(
            error.startsWith(QStringLiteral("não foi possível gravar a imagem da etiqueta em \"") + nowhere),
            qPrintable(error));
        QVERIFY(!ZplPreview::render(QString()).savePng(path, &error));
        QCOMPARE(error, QStringLiteral("não há imagem da etiqueta para gravar"));
    }

    void same_picture_on_other_threads() {
        const QImage here = ZplPreview::render(kDemoLabel).image;
        QImage there[2];
        std::thread first([&] { there[0] = ZplPreview::render(kDemoLabel).image; });
        std::thread second([&] { there[1] = ZplPreview::render(kDemoLabel).image; });
        first.join();
        second.join();
        QCOMPARE(there[0], here);
        QCOMPARE(there[1], here);
    }
};

QTEST_MAIN(ZplPreviewTest)
#include "zpl_preview_test.moc"
