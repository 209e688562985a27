#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// How one box ended, as the station tells a person watching it: the reading, the outcome and what
// the line was answered.
struct BoxReport {
    QDateTime at; // when the box was done (local time)
    QString reading;
    bool accepted = false;
    bool failed = false;  // an unexpected failure, which ends the cycle
    QString boxNumber;    // an accepted box's number
    double netWeight = 0; // an accepted box's weight as recorded, kilograms
    QString error;        // a rejected box's error text ("ERROR_0005: ...")
    QString answer;       // what the line was told; empty on links that are told nothing
    bool answerDelivered = true;
    QString labelPort; // the printer port its label (or error label) was sent to; empty: none

    // One line for a terminal: time, reading, outcome, answer.
    QString line() const;
};

Q_DECLARE_METATYPE(BoxReport)
