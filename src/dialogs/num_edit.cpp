/*
 * Edits a decimal number whose only store is the edit's text: value() parses it and setValue()
 * writes it back through formatFixed(). Key presses pass through keyPressEvent() to
 * typeCharacter(), which accepts, redirects or refuses each character before insertTyped() makes
 * the change. Gaining focus rewrites and selects the text, and losing it checks the range and may
 * call the focus back. Without focus the text itself stays plain, and paintEvent() draws the
 * formatted version in its place. The flags m_inside and m_selectOnClick carry the focus state
 * between the focus, mouse and hide events.
 */
#include "num_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <cmath>

namespace {

const QChar kBackspace(u'\b');

bool isDigit(QChar c) {
    // Plain ASCII digits only; QChar's own test would also accept digits of other scripts.
    return c >= u'0' && c <= u'9';
}

// Ctrl with a letter: a control character. Only copy, paste and cut are let through.
bool isRefusedControlKey(const QKeyEvent* key) {
    // The keypad flag says only where a key sits, so it is masked out. Ctrl together with Alt is
    // not refused here, because Windows reports AltGr as that pair.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier))
        return false;
    const int k = key->key();
    return k >= Qt::Key_A && k <= Qt::Key_Z && k != Qt::Key_C && k != Qt::Key_V && k != Qt::Key_X;
}

} // namespace

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent) {
    QLineEdit::setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setText(formatFixed(0, m_decimals, moduleDecimalSeparator()));
}

// --- Pure rules -----------------------------------------------------------------------------------

double TNumEdit::parseNumber(const QString& text, QChar decimalSeparator) {
    // The leading zero keeps incomplete texts valid: an empty text gives "0" and ",5" gives "0.5".
    // With a comma as separator, "-1.234,50" collects "01234.50" and becomes -1234.5, the dot
    // being skipped.
    QString collected = QStringLiteral("0");
    bool separatorSeen = false;
    for (const QChar c : text) {
        if (isDigit(c)) {
            collected += c;
        } else if (c == decimalSeparator && !separatorSeen) {
            collected += u'.';
            separatorSeen = true;
        }
    }
    bool ok = false;
    double number = collected.toDouble(&ok);
    if (!ok)
        number = 0;
    if (collected != QStringLiteral("0") && text.startsWith(u'-'))
        number = -number;
    return number == 0 ? 0.0 : number; // no negative zero
}

QString TNumEdit::formatFixed(double value, int decimals, QChar decimalSeparator) {
    if (value == 0)
        value = 0; // no negative zero
    QString text = std::fabs(value) >= 1e20 ? QString::number(value, 'g', 20)
                                            : QString::number(value, 'f', qBound(0, decimals, 255));
    text.replace(u'.', decimalSeparator);
    // For example, -0.004 with two decimals comes out as "-0,00", which parses to 0, so the result
    // is "0,00".
    if (text.startsWith(u'-') && parseNumber(text, decimalSeparator) == 0)
        text.remove(0, 1); // a small negative number rounded to zero
    return text;
}

QString TNumEdit::formatNumber(double value, int decimals, QChar decimalSeparator, QChar thousandsSeparator) {
    const QString fixed = formatFixed(value, decimals, decimalSeparator);
    // Scientific notation has no run of whole digits to group, so it is returned as it is.
    if (thousandsSeparator.isNull() || fixed.contains(u'e', Qt::CaseInsensitive))
        return fixed;
    const bool negative = fixed.startsWith(u'-');
    const qsizetype digitsStart = negative ? 1 : 0;
    qsizetype digitsEnd = fixed.indexOf(decimalSeparator);
    if (digitsEnd < 0)
        digitsEnd = fixed.size();
    QString grouped = fixed.mid(digitsStart, digitsEnd - digitsStart);
    // Works from the right so that the positions still to be visited do not move: "1234567" gets
    // separators at 4 and then at 1, giving "1.234.567". Stopping at 0 keeps "123" from gaining
    // one in front.
    for (qsizetype at = grouped.size() - 3; at > 0; at -= 3)
        grouped.insert(at, thousandsSeparator);
    return (negative ? QStringLiteral("-") : QString()) + grouped + fixed.mid(digitsEnd);
}

QChar TNumEdit::moduleDecimalSeparator() {
    const QString separator = QLocale().decimalPoint();
    return separator.isEmpty() ? QChar(u',') : separator.front();
}

QChar TNumEdit::moduleThousandsSeparator() {
    const QString separator = QLocale().groupSeparator();
    return separator.isEmpty() ? QChar(u'.') : separator.front();
}

// --- Properties -----------------------------------------------------------------------------------

double TNumEdit::value() const {
    if (!objectName().isEmpty() && text() == objectName())
        return 0;
    return parseNumber(text(), moduleDecimalSeparator());
}

void TNumEdit::setValue(double value) {
    setText(formatFixed(value, m_decimals, moduleDecimalSeparator()));
    if (hasFocus())
        selectAll();
    update();
}

void TNumEdit::setDecimals(int decimals) {
    // The value is read before the precision changes and is then written back rounded. Going from
    // three decimals to two turns 1,239 into 1,24, and raising the precision again does not bring
    // the lost digit back.
    const double current = value();
    m_decimals = qBound(0, decimals, 255);
    setValue(current);
}

void TNumEdit::setAlignment(Qt::Alignment alignment) {
    // Just the horizontal part of the request is used; the text stays vertically centred whatever
    // the caller passes.
    QLineEdit::setAlignment((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    if (hasFocus())
        selectAll();
    update();
}

void TNumEdit::setShowSeparator(bool show) {
    m_showSeparator = show;
    update();
}

bool TNumEdit::inRange(double value) const {
    // Both limits are inclusive. A single limit of 0 still counts, so 0 and 100 refuse negative
    // numbers, while 0 and 0 switch the check off.
    if (m_minValue == 0 && m_maxValue == 0)
        return true;
    return m_minValue <= value && value <= m_maxValue;
}

QString TNumEdit::paintedText() const {
    return m_showSeparator
               ? formatNumber(value(), m_decimals, moduleDecimalSeparator(), moduleThousandsSeparator())
               : formatFixed(value(), m_decimals, moduleDecimalSeparator());
}

// --- Keys -----------------------------------------------------------------------------------------

void TNumEdit::beep() {
    emit beeped();
    QApplication::beep();
}

bool TNumEdit::event(QEvent* event) {
    // Ctrl with a letter other than copy, paste and cut is no edit command here (the key filter
    // drops it), so the window's short-cuts (Ctrl+Z...) keep it.
    if (event->type() == QEvent::ShortcutOverride && isRefusedControlKey(static_cast<QKeyEvent*>(event)))
        return QWidget::event(event);
    return QLineEdit::event(event);
}

void TNumEdit::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & Qt::AltModifier) {
        // Alt combinations are passed on to the parent widget, so that menu and button mnemonics
        // keep working.
        event->ignore();
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        if (isRefusedControlKey(event)) {
            beep();
            return;
        }
        QLineEdit::keyPressEvent(event); // copy, paste, cut and the caret's moves
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        // Backspace goes through the same checks as typed characters, so it too is refused in
        // front of a minus sign.
        typeCharacter(event, kBackspace);
        return;
    }
    const QString text = event->text();
    if (text.isEmpty() || !text.front().isPrint() || event->key() == Qt::Key_Delete) {
        QLineEdit::keyPressEvent(event); // caret, Delete, Enter, Esc: not typed characters
        return;
    }
    typeCharacter(event, text.front());
}

void TNumEdit::typeCharacter(QKeyEvent* event, QChar typed) {
    const QChar separator = moduleDecimalSeparator();
    // Either key stands for the decimal separator, so the keypad's key works whichever of the two
    // characters it sends.
    if (typed == u',' || typed == u'.')
        typed = separator;

    const bool nothingSelected = !hasSelectedText();
    bool allowed = typed == kBackspace || isDigit(typed) || typed == u'-' || typed == separator;
    // Nothing is typed in front of the minus sign.
    if (allowed && value() < 0 && cursorPosition() == 0 && nothingSelected && typed != u'-')
        allowed = false;
    if (typed == separator && m_decimals == 0)
        allowed = false;
    if (!allowed) {
        beep();
        return;
    }

    // Also true for an empty text, where both sizes are 0. In either case a minus or a separator
    // skips the special handling below and is inserted as ordinary text, which is how a negative
    // number can be started from scratch.
    const bool wholeSelected = selectedText().size() == text().size();
    if (typed == u'-' && !wholeSelected) {
        toggleSign();
        return;
    }
    if (typed == separator && !wholeSelected) {
        const qsizetype existing = text().indexOf(separator);
        // A second separator is never inserted; the key moves the caret just past the existing
        // one, ready for the decimals.
        if (existing >= 0) {
            setCursorPosition(int(existing) + 1);
            return;
        }
        // At most `decimals` digits follow the new separator.
        const int at = nothingSelected ? cursorPosition() : selectionStart();
        // With two decimals and the caret at 1 in "1234", the text is cut to "123" and the
        // separator then makes it "1,23". setText() moves the caret to the end, so it has to be
        // put back before inserting.
        setText(text().left(at + m_decimals));
        setCursorPosition(at);
        insertTyped(QString(separator));
        return;
    }
    if (typed == kBackspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }

    const QString current = text();
    const qsizetype separatorAt = current.indexOf(separator);
    const int caret = cursorPosition();
    // This limit concerns an insertion after the separator. Digits typed before it, or over a
    // selection, go straight to insertTyped().
    if (separatorAt >= 0 && nothingSelected && caret > separatorAt &&
        current.size() - separatorAt - 1 >= m_decimals) {
        if (caret >= current.size()) {
            beep(); // the decimals are full
            return;
        }
        // In the middle of the decimals the key takes the place of the last one.
        setText(current.left(current.size() - 1));
        // With two decimals and the caret at 3 in "12,34", typing 9 first leaves "12,3" and then
        // gives "12,93". The caret is restored because setText() has moved it to the end.
        setCursorPosition(caret);
    }
    insertTyped(QString(typed));
}

void TNumEdit::toggleSign() {
    // Edits the text directly instead of calling setValue(), so half-typed decimals are not padded
    // or rounded. The value is negative only when the text begins with "-", so removing the first
    // character removes the sign. A zero stays as it is. The caret shifts by one to stay beside
    // the same digit.
    const double number = value();
    QString current = text();
    int caret = cursorPosition();
    if (number > 0) {
        current.prepend(u'-');
        ++caret;
    } else if (number < 0) {
        current.remove(0, 1);
        caret = qMax(0, caret - 1);
    } else {
        return;
    }
    setText(current);
    setCursorPosition(caret);
}

void TNumEdit::insertTyped(const QString& typed) {
    // The box does not scroll: a text wider than it is refused.
    if (isVisible()) {
        // The outcome is composed on a copy and measured first, so a refusal leaves the text and
        // selection as they were. While the control is hidden its width may not be final, so the
        // check is skipped.
        QString result = text();
        const int at = hasSelectedText() ? selectionStart() : cursorPosition();
        result.replace(at, selectedText().size(), typed);
        if (fontMetrics().horizontalAdvance(result) > textArea().width()) {
            beep();
            return;
        }
    }
    insert(typed);
}

// --- Focus and mouse ------------------------------------------------------------------------------

void TNumEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // After focus by mouse, the press event still arrives and would clear the selection made
    // below; the flag lets mousePressEvent() select again.
    m_selectOnClick = event->reason() == Qt::MouseFocusReason;
    // Brings the text to the full number of decimals, so "5" becomes "5,00" with two.
    setText(formatFixed(value(), m_decimals, moduleDecimalSeparator()));
    selectAll();
    // Still set after a window switch, a pop-up or a refused exit, so the focus coming back from
    // those does not emit entered() again.
    if (!m_inside) {
        m_inside = true;
        emit entered();
    }
}

void TNumEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    m_selectOnClick = false;
    update();
    // Another window or a pop-up menu taking the focus is no exit: the control stays the
    // window's current one.
    if (!m_inside || event->reason() == Qt::ActiveWindowFocusReason ||
        event->reason() == Qt::PopupFocusReason)
        return;
    if (!inRange(value())) {
        // m_inside stays true here: the control has not been left, and exited() is not emitted.
        refuseExit();
        return;
    }
    m_inside = false;
    emit exited();
}

void TNumEdit::refuseExit() {
    if (isSignalConnected(QMetaMethod::fromSignal(&TNumEdit::outOfRange)))
        emit outOfRange();
    else
        beep();
    // The focus is already on its way to the other control; it comes back at once.
    QTimer::singleShot(0, this, [this] {
        // The control may have been hidden before the event loop runs this. Passing it as the
        // timer's context also cancels the call if it is destroyed first.
        if (!isVisible())
            return;
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
}

void TNumEdit::mousePressEvent(QMouseEvent* event) {
    // The base class places the caret and drops the selection, so selecting everything has to come
    // after it. Later clicks find the flag cleared and place the caret as usual.
    QLineEdit::mousePressEvent(event);
    if (m_selectOnClick) {
        m_selectOnClick = false;
        selectAll();
    }
}

void TNumEdit::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    m_inside = false; // shown again, the first focus is an entry again
    m_selectOnClick = false;
}

// --- Painting -------------------------------------------------------------------------------------

QRect TNumEdit::textArea() const {
    // Shared by the painting and by the width check in insertTyped(), so both measure against the
    // same rectangle.
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    area = area.marginsRemoved(textMargins());
    const int editMargin = 2; // the edit's own margin on each side
    return area.adjusted(editMargin, 0, -editMargin, 0);
}

void TNumEdit::paintEvent(QPaintEvent* event) {
    // With the focus, the base class draws the live text, caret and selection. Otherwise the frame
    // and paintedText() are drawn by hand, leaving text() unchanged.
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    QRect area = textArea();
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight)
        area.adjust(0, 0, -1, 0);
    painter.setFont(font());
    // The active colour group is used even when the window is inactive; only a disabled control
    // changes its text colour.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(area, int(horizontal | Qt::AlignVCenter), paintedText());
}
