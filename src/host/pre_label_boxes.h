#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class Session;

// A box of the day as a line's equipment would see it: its pre-label, product, pieces and the
// weight on the scale.
struct PreLabelBox {
    qint64 serial = 0;  // id_pre_etiqueta
    QString alfa;       // id_alfa, the code a conveyor may read instead; empty when none
    qint64 product = 0; // codigo_produto
    int pieces = 1;
    qint64 grams = 0; // gross: what the scale shows with the box on it
};

// The day's pre-labels of the line that no box has taken yet, in serial order.
// The weight read is the box's: the pre-label's net weight plus the product's tare when the
// pre-label has one, else the product's nominal gross weight (net plus box), which its order
// accepts.
QVector<PreLabelBox> freePreLabelBoxes(Session& session, int line);

// The reading a Torfresma conveyor sends for a box, and the direct line's reader and scale make:
// product code, pre-label, "R1 ", pieces, "%", weight in grams, "g".
QString readingText(qint64 product, qint64 preLabel, int pieces, qint64 grams);

// The pre-label a reading names at positions 10-19; 0 when they are not ten digits.
qint64 preLabelOfReading(const QString& reading);

// The lines of a file of readings, trimmed, without the empty ones. Throws UsageError when the
// file cannot be read.
QStringList readingsOfFile(const QString& path);
