// The numeric edit: reading and writing its number under the module's separators, the keys it
// lets through, the range it holds the focus to, and the formatted form it paints. Real widgets,
// offscreen.
#include "num_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>

namespace {

// A window with the numeric edit and a plain edit to move the focus to.
struct Form {
    // Owns both edits as its children, so the plain pointers below are good as long as the Form
    // lives.
    QWidget window;
    TNumEdit* edit;
    QLineEdit* other;

    // Waits for activation because a window that is not active gives its widgets no focus, and
    // these tests turn on entering and leaving. qFatal stops the run, as a failed check here would
    // merely return from the constructor.
    Form() {
        auto* layout = new QVBoxLayout(&window);
        // The edits are created in tab order: Tab goes from edit to other, Backtab from other to
        // edit.
        edit = new TNumEdit(&window);
        edit->setObjectName(QStringLiteral("NumEdit1"));
        other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        // The alignment checks ask for a gap of more than 50 pixels beside a short number, so the
        // window must not become much narrower.
        window.resize(240, 80);
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the form was not activated");
    }
};

// The columns of the image holding any pixel darker than mid grey (the text's ink).
QPair<int, int> inkColumns(const QImage& image) {
    // Both stay -1 when the image has no ink; callers check for first > 0 before they trust the
    // columns.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 4; y < image.height() - 4; ++y)
            if (qGray(image.pixel(x, y)) < 100) {
                // The first dark column is kept, while last moves on with each later one. One dark
                // pixel settles a column, hence the break.
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

// Parsing and formatting are tested on static functions that receive their separators; the rest
// drives real controls by keys, clicks and focus changes.
class NumEditTest : public QObject {
    Q_OBJECT

private slots:
    // The expected texts use this locale's decimal comma and thousands point, whatever the
    // regional settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("decimal");
        QTest::addColumn<double>("expected");
        const QChar comma(u',');
        // The point is skipped like other foreign characters, which leaves "1234,56".
        QTest::newRow("thousands and decimals") << "1.234,56" << comma << 1234.56;
        QTest::newRow("negative") << "-1.234,56" << comma << -1234.56;
        QTest::newRow("minus alone") << "-" << comma << 0.0;
        QTest::newRow("empty") << "" << comma << 0.0;
        // The second comma is dropped but the digits after it still count: "12,3,4" reads as
        // "12,34".
        QTest::newRow("second separator skipped") << "12,3,4" << comma << 12.34;
        // What remains is "12,3", so stray characters do not end the number.
        QTest::newRow("letters and blanks skipped") << " 1a2 b,3x" << comma << 12.3;
        QTest::newRow("minus not in front") << "5-" << comma << 5.0;
        QTest::newRow("separator first") << "-,5" << comma << -0.5;
        // The result must be plain zero; a zero that kept its sign could be written as "-0,00".
        QTest::newRow("negative zero") << "-0,00" << comma << 0.0;
        // The roles follow the argument: with a decimal point it is the comma that is skipped.
        QTest::newRow("point separators") << "1,234.56" << QChar(u'.') << 1234.56;
    }
    void parsing() {
        QFETCH(QString, text);
        QFETCH(QChar, decimal);
        QFETCH(double, expected);
        const double value = TNumEdit::parseNumber(text, decimal);
        QCOMPARE(value, expected);
        // Comparison takes -0.0 and 0.0 as equal, so the sign bit is checked apart: it may be set
        // just where a number below zero is expected.
        QVERIFY(!std::signbit(value) || expected < 0);
    }

    void formatting_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("grouped");
        QTest::newRow("millions") << 1234567.5 << 2 << "1234567,50"
                                  << "1.234.567,50";
        // The groups are counted from the right of the integer part and the minus stays in front:
        // "1234" gives "1.234", then "-1.234,5".
        QTest::newRow("negative thousands") << -1234.5 << 1 << "-1234,5"
                                            << "-1.234,5";
        QTest::newRow("no decimals") << 123456.0 << 0 << "123456"
                                     << "123.456";
        QTest::newRow("under a thousand") << 999.0 << 0 << "999"
                                          << "999";
        // The smallest number that gets a separator; 999 above shows the other side of the limit.
        QTest::newRow("exactly a thousand") << 1000.0 << 0 << "1000"
                                            << "1.000";
        QTest::newRow("zero") << 0.0 << 2 << "0,00"
                              << "0,00";
        // Rounded to two decimals this is zero, and the minus must go with the digits that were
        // lost.
        QTest::newRow("tiny negative") << -0.001 << 2 << "0,00"
                                       << "0,00";
    }
    void formatting() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, fixed);
        QFETCH(QString, grouped);
        QCOMPARE(TNumEdit::formatFixed(value, decimals, u','), fixed);
        QCOMPARE(TNumEdit::formatNumber(value, decimals, u',', u'.'), grouped);
        // A null thousands character turns grouping off, so the result equals formatFixed.
        QCOMPARE(TNumEdit::formatNumber(value, decimals, u',', QChar()), fixed);
    }

    void hugeNumbersKeepTwentyDigits() {
        // 1.5e25 has 26 integer digits, more than the twenty kept, so the text switches to the
        // exponent form. Thousands points would garble that form, so formatNumber must give it
        // back unchanged.
        const QString text = TNumEdit::formatFixed(1.5e25, 2, u',');
        QVERIFY2(text.contains(u'e'), qPrintable(text));
        QCOMPARE(TNumEdit::formatNumber(1.5e25, 2, u',', u'.'), text); // not grouped
    }

    // The control reads and writes its text with the module's separators.
    void valueAndDecimals() {
        TNumEdit edit;
        QCOMPARE(edit.decimals(), 2);
        QCOMPARE(edit.text(), QStringLiteral("0,00"));
        QCOMPARE(edit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        edit.setValue(1.5);
        QCOMPARE(edit.text(), QStringLiteral("1,50"));
        // Changing the decimals rewrites the text from the value at once: "1,50" becomes "1,500".
        edit.setDecimals(3);
        QCOMPARE(edit.text(), QStringLiteral("1,500"));
        edit.setDecimals(0);
        // Going to no decimals rounds the text: 1.5 is written "2".
        QCOMPARE(edit.text(), QStringLiteral("2"));
        // setText is not held to the number of decimals: with 0 set, the ",5" is kept and read.
        edit.setText(QStringLiteral("-1.234,5"));
        QCOMPARE(edit.value(), -1234.5);
        // A text equal to the control's name reads 0.
        edit.setObjectName(QStringLiteral("NumEdit7"));
        // By the parsing rules the letters would be skipped and the text would read 7; the match
        // with the object name is what makes it 0.
        edit.setText(QStringLiteral("NumEdit7"));
        QCOMPARE(edit.value(), 0.0);
    }

    void keys_data() {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        // Not used when wholeSelected is set, as the selection then decides what the key replaces.
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("wholeSelected");
        QTest::addColumn<QString>("typed"); // "\b" is Backspace
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCaret");
        QTest::addColumn<int>("beeps");

        QTest::newRow("comma without decimals") << 0 << "12" << 2 << false << ","
                                                << "12" << 2 << 1;
        QTest::newRow("point without decimals") << 0 << "12" << 2 << false << "."
                                                << "12" << 2 << 1;
        // The point typed is written as the module's comma, so it need not be typed as one.
        QTest::newRow("point is the decimal separator") << 2 << "12" << 2 << false << "."
                                                        << "12," << 3 << 0;
        QTest::newRow("decimals full at the end") << 2 << "12,34" << 5 << false << "5"
                                                  << "12,34" << 5 << 1;
        // With the decimals full, a digit typed before the last one overwrites instead of
        // inserting: the caret stands between 3 and 4, the 4 becomes 5 and the caret moves past
        // it. At the end, as in the row above, nothing is left to overwrite.
        QTest::newRow("decimals full in the middle") << 2 << "12,34" << 4 << false << "5"
                                                     << "12,35" << 5 << 0;
        QTest::newRow("backspace in the decimals") << 2 << "12,34" << 4 << false << "\b"
                                                   << "12,4" << 3 << 0;
        QTest::newRow("decimals not yet full") << 2 << "1,5" << 3 << false << "0"
                                               << "1,50" << 4 << 0;
        QTest::newRow("digit in the integer part") << 2 << "12,34" << 1 << false << "7"
                                                   << "172,34" << 2 << 0;
        // The separator already there is kept; the caret jumps just behind it, from 1 to 3,
        // without a beep.
        QTest::newRow("separator again moves the caret") << 2 << "12,34" << 1 << false << ","
                                                         << "12,34" << 3 << 0;
        // The comma goes in after the 1 and would leave four decimals: "1,2345" is cut to "1,23".
        QTest::newRow("separator cuts the decimals") << 2 << "12345" << 1 << false << ","
                                                     << "1,23" << 2 << 0;
        // The minus goes to the front wherever the caret is, and the caret shifts by one to stay
        // beside the same digit.
        QTest::newRow("minus on a positive") << 2 << "15" << 1 << false << "-"
                                             << "-15" << 2 << 0;
        // Minus is a toggle, so on a negative number it takes the sign away and the caret moves
        // back by one.
        QTest::newRow("minus on a negative") << 2 << "-15" << 2 << false << "-"
                                             << "15" << 1 << 0;
        // Zero has no sign to change: the key is ignored, but not treated as an error.
        QTest::newRow("minus on zero") << 2 << "0" << 1 << false << "-"
                                       << "0" << 1 << 0;
        // Replacing the whole text starts a new number. The lone "-" is allowed on the way to it
        // and reads 0.
        QTest::newRow("minus over the whole text") << 2 << "15" << 0 << true << "-"
                                                   << "-" << 1 << 0;
        QTest::newRow("digit before the minus") << 2 << "-15" << 0 << false << "7"
                                                << "-15" << 0 << 1;
        // The minus is removed although the caret stands before it; the caret stays at 0 and does
        // not go below.
        QTest::newRow("minus before the minus") << 2 << "-15" << 0 << false << "-"
                                                << "15" << 0 << 0;
        QTest::newRow("letter") << 2 << "12" << 2 << false << "a"
                                << "12" << 2 << 1;
        QTest::newRow("blank") << 2 << "12" << 2 << false << " "
                               << "12" << 2 << 1;
        QTest::newRow("digit over the whole text") << 2 << "12,34" << 0 << true << "9"
                                                   << "9" << 1 << 0;
        QTest::newRow("separator over the whole text") << 2 << "12,34" << 0 << true << ","
                                                       << "," << 1 << 0;
    }
    void keys() {
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(bool, wholeSelected);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(int, expectedCaret);
        QFETCH(int, beeps);

        Form form;
        // Comes before setText because setDecimals writes the text anew.
        form.edit->setDecimals(decimals);
        form.edit->setFocus();
        QTRY_VERIFY(form.edit->hasFocus());
        // Text and caret are set once the focus has arrived, because entering the edit selects
        // everything and would undo the caret.
        form.edit->setText(text);
        if (wholeSelected)
            form.edit->selectAll();
        else
            form.edit->setCursorPosition(caret);
        // Created after the setup, so it counts the beeps of the tested key alone.
        QSignalSpy beeped(form.edit, &TNumEdit::beeped);
        if (typed == QStringLiteral("\b"))
            QTest::keyClick(form.edit, Qt::Key_Backspace);
        else
            QTest::keyClick(form.edit, typed.front().toLatin1());
        QCOMPARE(form.edit->text(), expected);
        QCOMPARE(form.edit->cursorPosition(), expectedCaret);
        QCOMPARE(beeped.size(), beeps);
    }

    // Ctrl with a letter other than copy, paste and cut is refused; those three work.
    void controlKeys() {
        Form form;
        form.edit->setFocus();
        QTRY_VERIFY(form.edit->hasFocus());
        form.edit->setText(QStringLiteral("12,5"));
        QSignalSpy beeped(form.edit, &TNumEdit::beeped);
        // Undo is refused like other letters with Ctrl: one beep, text unchanged.
        QTest::keyClick(form.edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(beeped.size(), 1);
        QCOMPARE(form.edit->text(), QStringLiteral("12,5"));
        form.edit->selectAll();
        QTest::keyClick(form.edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(form.edit->text(), QString());
        QTest::keyClick(form.edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(form.edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.edit->text(), QStringLiteral("12,512,5")); // pasted text is not filtered
        // The second comma of "12,512,5" is skipped on reading, which gives "12,5125".
        QCOMPARE(form.edit->value(), 12.5125);
        QCOMPARE(beeped.size(), 1);
    }

    // The box does not scroll: a digit that would not fit is refused.
    void textNoWiderThanTheBox() {
        Form form;
        // Narrow enough that twenty digits cannot fit; how many do depends on the font, so the
        // checks below give bounds and not an exact count.
        form.edit->setFixedWidth(50);
        QTRY_COMPARE(form.edit->width(), 50);
        form.edit->setFocus();
        QTRY_VERIFY(form.edit->hasFocus());
        QSignalSpy beeped(form.edit, &TNumEdit::beeped);
        QTest::keyClicks(form.edit, QStringLiteral("12345678901234567890"));
        QVERIFY(beeped.size() > 0);
        QVERIFY(form.edit->text().size() < 20);
        QVERIFY(form.edit->text().size() > 2);
        QVERIFY(form.edit->fontMetrics().horizontalAdvance(form.edit->text()) < form.edit->width());
    }

    void range_data() {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("leaves");
        // Both limits belong to the range, and a minimum and maximum of 0 switch the check off,
        // for negative values too.
        QTest::newRow("above") << 1.0 << 10.0 << 11.0 << false;
        QTest::newRow("below") << 1.0 << 10.0 << 0.5 << false;
        QTest::newRow("upper limit") << 1.0 << 10.0 << 10.0 << true;
        QTest::newRow("lower limit") << 1.0 << 10.0 << 1.0 << true;
        QTest::newRow("no range") << 0.0 << 0.0 << 11.0 << true;
        QTest::newRow("no range, negative") << 0.0 << 0.0 << -5.0 << true;
        QTest::newRow("negative range") << -5.0 << -1.0 << -3.0 << true;
    }
    // Leaving with a value outside the range beeps, keeps the focus with the whole text selected,
    // and the exit is not reported.
    void range() {
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, value);
        QFETCH(bool, leaves);
        Form form;
        form.edit->setMinValue(minimum);
        form.edit->setMaxValue(maximum);
        // Setting a value outside the range is accepted; the range is checked when the focus
        // leaves.
        form.edit->setValue(value);
        form.edit->setFocus();
        QTRY_VERIFY(form.edit->hasFocus());
        QSignalSpy beeped(form.edit, &TNumEdit::beeped);
        QSignalSpy exited(form.edit, &TNumEdit::exited);
        QTest::keyClick(form.edit, Qt::Key_Tab);
        if (leaves) {
            QTRY_VERIFY(form.other->hasFocus());
            QCOMPARE(exited.size(), 1);
            QCOMPARE(beeped.size(), 0);
            return;
        }
        // Exactly one: bringing the focus back must not start the check again.
        QCOMPARE(beeped.size(), 1);
        // Tried repeatedly, since the focus may come back through the event loop after the key has
        // been handled.
        QTRY_VERIFY(form.edit->hasFocus());
        QCOMPARE(form.edit->selectedText(), form.edit->text());
        QCOMPARE(exited.size(), 0);
        // Once in range it leaves.
        form.edit->setValue(5 * (minimum + maximum) / 10);
        QTest::keyClick(form.edit, Qt::Key_Tab);
        QTRY_VERIFY(form.other->hasFocus());
        // One in total, so the refused attempt was not counted as an exit.
        QCOMPARE(exited.size(), 1);
    }

    // With a listener the out-of-range event replaces the beep.
    void outOfRangeEvent() {
        Form form;
        form.edit->setMinValue(1);
        form.edit->setMaxValue(10);
        form.edit->setValue(11);
        form.edit->setFocus();
        QTRY_VERIFY(form.edit->hasFocus());
        QSignalSpy beeped(form.edit, &TNumEdit::beeped);
        // Connecting the spy is what makes it a listener. range() watches for the beep and so must
        // not connect to this signal.
        QSignalSpy outOfRange(form.edit, &TNumEdit::outOfRange);
        // A focus change made by code is checked just as Tab is.
        form.other->setFocus(); // any way out
        QCOMPARE(outOfRange.size(), 1);
        QCOMPARE(beeped.size(), 0);
        QTRY_VERIFY(form.edit->hasFocus());
    }

    // Entering shows the plain number with the whole text selected; a click that brings the
    // focus selects all, a later click places the caret.
    void focusSelectsAll() {
        Form form;
        form.edit->setValue(1234.5);
        // Puts the focus elsewhere first, so that the Backtab below is a real entry into the edit.
        form.other->setFocus();
        QTRY_VERIFY(form.other->hasFocus());
        QSignalSpy entered(form.edit, &TNumEdit::entered);
        QTest::keyClick(form.other, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(form.edit->hasFocus());
        QCOMPARE(entered.size(), 1);
        QCOMPARE(form.edit->selectedText(), QStringLiteral("1234,50"));

        form.other->setFocus();
        QTRY_VERIFY(form.other->hasFocus());
        // The number is right-aligned, so this point lies well to the left of it, and a placed
        // caret leaves nothing selected.
        const QPoint nearLeft(6, form.edit->height() / 2);
        QTest::mouseClick(form.edit, Qt::LeftButton, {}, nearLeft);
        QTRY_VERIFY(form.edit->hasFocus());
        QCOMPARE(form.edit->selectedText(), QStringLiteral("1234,50"));
        QCOMPARE(entered.size(), 2);
        QTest::mouseClick(form.edit, Qt::LeftButton, {}, nearLeft);
        QVERIFY(!form.edit->hasSelectedText());
    }

    // Without the focus the value is painted with thousands separators where a plain edit would
    // show that text; the text itself stays plain.
    void paintedWithSeparators() {
        Form form;
        form.edit->setValue(1234567.5);
        form.other->setFocus();
        QTRY_VERIFY(form.other->hasFocus());
        QCOMPARE(form.edit->text(), QStringLiteral("1234567,50"));
        QCOMPARE(form.edit->paintedText(), QStringLiteral("1.234.567,50"));

        // Serves as the reference: a plain edit of the same size and alignment holding the grouped
        // text. Declared after form, it is destroyed first and leaves the window's children before
        // the window would delete them.
        QLineEdit plain(QStringLiteral("1.234.567,50"), &form.window);
        plain.setGeometry(form.edit->geometry());
        plain.setAlignment(form.edit->alignment());
        plain.show();
        const QImage painted = form.edit->grab().toImage();
        // The same ink, give or take the rounding of a glyph's position.
        const auto [first, last] = inkColumns(painted);
        const auto [plainFirst, plainLast] = inkColumns(plain.grab().toImage());
        // Without ink the columns would be -1, and two blank images would agree in the comparison
        // below.
        QVERIFY(first > 0);
        QVERIFY2(
            qAbs(first - plainFirst) <= 1 && qAbs(last - plainLast) <= 1,
            qPrintable(
                QStringLiteral("%1-%2 against %3-%4").arg(first).arg(last).arg(plainFirst).arg(plainLast)));

        form.edit->setShowSeparator(false);
        QCOMPARE(form.edit->paintedText(), QStringLiteral("1234567,50"));
        // Compares the pictures as well, so the switch must reach the painting and not just
        // paintedText().
        QVERIFY(form.edit->grab().toImage() != painted);
    }

    void paintedAlignment_data() {
        QTest::addColumn<int>("alignment");
        QTest::newRow("left") << int(Qt::AlignLeft);
        QTest::newRow("right") << int(Qt::AlignRight);
        QTest::newRow("centre") << int(Qt::AlignHCenter);
    }
    void paintedAlignment() {
        QFETCH(int, alignment);
        Form form;
        form.edit->setValue(42);
        form.edit->setAlignment(Qt::Alignment(alignment));
        form.other->setFocus();
        QTRY_VERIFY(form.other->hasFocus());
        const QImage image = form.edit->grab().toImage();
        const auto [first, last] = inkColumns(image);
        QVERIFY(first > 0);
        const int leftGap = first;
        // Counts the free columns right of the ink: with a width of 200 and the last ink in column
        // 195 the gap is 4.
        const int rightGap = image.width() - 1 - last;
        // One small and one large gap prove the side. Centred text may differ by 3 pixels, for
        // uneven glyph edges and rounding.
        if (alignment == Qt::AlignLeft)
            QVERIFY2(leftGap < 10 && rightGap > 50,
                     qPrintable(QStringLiteral("%1 %2").arg(leftGap).arg(rightGap)));
        else if (alignment == Qt::AlignRight)
            QVERIFY2(rightGap < 10 && leftGap > 50,
                     qPrintable(QStringLiteral("%1 %2").arg(leftGap).arg(rightGap)));
        else
            QVERIFY2(qAbs(leftGap - rightGap) <= 3,
                     qPrintable(QStringLiteral("%1 %2").arg(leftGap).arg(rightGap)));
    }
};

QTEST_MAIN(NumEditTest)
#include "num_edit_test.moc"
