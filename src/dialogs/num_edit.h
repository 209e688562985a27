#pragma once

#include <QLineEdit>

// A one-line edit box for a decimal number. While it has the focus it shows the plain number and
// lets only a well-formed number be typed; without the focus it paints the number formatted, with
// thousands separators when wanted. Leaving it with a value outside its range is refused.
// The separators are the module's (the default locale, Brazilian: "," for decimals, "." for
// thousands).
class TNumEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(double Value READ value WRITE setValue)
    Q_PROPERTY(int Decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(bool ShowSeparator READ showSeparator WRITE setShowSeparator)
    Q_PROPERTY(double MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double MaxValue READ maxValue WRITE setMaxValue)

public:
    explicit TNumEdit(QWidget* parent = nullptr);

    // --- Pure rules, reachable without a widget ----------------------------------------------
    // The number a text holds: its digits in order, the first decimal separator, nothing else;
    // negative when the text begins with "-" and holds more than a zero ("-" alone is 0).
    static double parseNumber(const QString& text, QChar decimalSeparator);
    // Fixed notation with `decimals` decimals (at most 20 significant digits; past that the
    // shortest scientific form), without thousands separators: 1234567,50.
    static QString formatFixed(double value, int decimals, QChar decimalSeparator);
    // The painted form: fixed notation with thousands separators when `thousandsSeparator` is not
    // null: 1.234.567,50.
    static QString formatNumber(double value, int decimals, QChar decimalSeparator, QChar thousandsSeparator);
    // The module's separators.
    static QChar moduleDecimalSeparator();
    static QChar moduleThousandsSeparator();

    // --- Properties ---------------------------------------------------------------------------
    // Read from the text (a text equal to the control's name reads 0); written as fixed notation
    // with `decimals()` decimals, the whole text selected when focused.
    double value() const;
    void setValue(double value);
    int decimals() const { return m_decimals; }
    void setDecimals(int decimals); // 0 to 255; the text is written again from the value
    // The alignment of the text in the edit and in its painted form (right by default).
    void setAlignment(Qt::Alignment alignment);
    bool showSeparator() const { return m_showSeparator; }
    void setShowSeparator(bool show);
    // Both 0: no range.
    double minValue() const { return m_minValue; }
    void setMinValue(double value) { m_minValue = value; }
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value) { m_maxValue = value; }
    bool inRange(double value) const;

    // What the control paints while it does not have the focus.
    QString paintedText() const;

signals:
    // The user left the control with a value outside the range; the control kept the focus.
    // Without a listener the system beep sounds instead.
    void outOfRange();
    // The focus came into the control from another control of its window.
    void entered();
    // The focus went to another control of the window with the value in range.
    void exited();
    // The control sounded the system beep (a refused key or exit).
    void beeped();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void beep();
    // A character key (Backspace as '\b') that went through the key-press handling.
    void typeCharacter(QKeyEvent* event, QChar typed);
    void toggleSign();
    // Types `text` over the selection or at the caret, unless the result is wider than the box.
    void insertTyped(const QString& text);
    QRect textArea() const;
    void refuseExit();

    int m_decimals = 2;
    bool m_showSeparator = true;
    double m_minValue = 0;
    double m_maxValue = 0;
    bool m_inside = false;        // the focus came in and has not left to another control
    bool m_selectOnClick = false; // the click that brought the focus selects the whole text
};
