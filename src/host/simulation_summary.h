#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QTextStream>

// What a simulated line heard from the station, summed up the same way for every kind of line:
// readings sent, answered (for lines that hear no answer: recorded), accepted, rejected per error
// code, answers of no known shape, readings left without an answer, and the time from each
// reading to its answer.
struct SimulationSummary {
    int sent = 0;
    int answered = 0;
    int accepted = 0;
    int unanswered = 0;
    int unknownShape = 0;
    QMap<QString, int> rejectedByCode;
    QList<qint64> answerNs;
    int drops = 0;            // times the line dropped its link (--drop-every)
    QList<qint64> recoveryNs; // from each return of the link to the next accepted box

    int rejected() const;

    // "Resumo (<line>, <address>):" and one line per count; `interrupted` puts the user's Ctrl+C
    // first.
    void print(QTextStream& out, const QString& line, const QString& address, bool interrupted) const;
};

// Nearest-rank percentile of times in nanoseconds, as "12,34 ms" ("-" when there are none).
QString percentileMs(QList<qint64> ns, double p);
