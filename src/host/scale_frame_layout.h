#pragma once

#include <QByteArray>
#include <QString>

// How a scale writes its weight, as a station's scale parameters describe it: a start and an end
// character (codes, 0 for none), the weight at a 1-based position with a number of digits and
// implied decimals, a stability character at its position (0 for none), and the exact length of
// the text between start and end (0 for any). Positions not taken by the weight or the stability
// character hold '0'.
struct ScaleFrameLayout {
    int startCode = 2;
    int endCode = 3;
    int weightPosition = 1;
    int weightSize = 6;
    int decimals = 3;
    QString stableChar;
    int stablePosition = 0;
    int frameLength = 0;

    // What keeps the layout from carrying a weight (a field past the frame's length...), empty
    // when it can.
    QString problem() const;
    // Whether the weight field holds `grams` (a weight that needs more digits does not).
    bool fits(qint64 grams) const;

    // A frame on a serial line: the start character, the text, the end character.
    QByteArray serialFrame(qint64 grams) const;
    // A frame over the network: the start character, then exactly L characters of text, L being
    // the frame length or 25 when it is 0 (as the station's frame assembler takes them).
    QByteArray networkFrame(qint64 grams) const;
    int networkLength() const { return frameLength > 0 ? frameLength : 25; }

private:
    int neededLength() const;
    QString weightDigits(qint64 grams) const;
    QString text(qint64 grams, int length) const;
};
