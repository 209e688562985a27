#include "printer_status.h"

#include <QList>
#include <QStringList>

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;

// The frames of `answer` that arrived whole, their bytes between STX and ETX.
QList<QByteArray> wholeFrames(const QByteArray& answer) {
    QList<QByteArray> frames;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = answer.indexOf(kStx, from);
        if (start < 0)
            break;
        const qsizetype end = answer.indexOf(kEtx, start + 1);
        if (end < 0)
            break;
        frames << answer.mid(start + 1, end - start - 1);
        from = end + 1;
    }
    return frames;
}

bool flag(const QList<QByteArray>& fields, int index) {
    return fields.value(index).trimmed() == "1";
}

} // namespace

QString PrinterStatus::fault() const {
    QStringList faults;
    if (paperOut)
        faults << QStringLiteral("sem papel");
    if (ribbonOut)
        faults << QStringLiteral("sem fita");
    if (headOpen)
        faults << QStringLiteral("cabeça aberta");
    if (paused)
        faults << QStringLiteral("em pausa");
    if (bufferFull)
        faults << QStringLiteral("memória de recepção cheia");
    if (overTemperature)
        faults << QStringLiteral("cabeça quente demais");
    if (underTemperature)
        faults << QStringLiteral("cabeça fria demais");
    return faults.join(QStringLiteral(", "));
}

std::optional<PrinterStatus> PrinterStatus::parse(const QByteArray& answer) {
    // The answer is whole once its three frames are in; string 1 is the first frame with its
    // twelve fields (what came before it is not part of this answer).
    const QList<QByteArray> frames = wholeFrames(answer);
    for (qsizetype i = 0; i + 2 < frames.size(); ++i) {
        // String 1: aaa,b,c,dddd,eee,f,g,h,iii,j,k,l; string 2: mmm,n,o,p,q,r,s,t,uuuuuuuu,v,www.
        const QList<QByteArray> first = frames[i].split(',');
        const QList<QByteArray> second = frames[i + 1].split(',');
        if (first.size() < 12 || second.size() < 11)
            continue;
        PrinterStatus status;
        status.paperOut = flag(first, 1);
        status.paused = flag(first, 2);
        status.bufferFull = flag(first, 5);
        status.underTemperature = flag(first, 10);
        status.overTemperature = flag(first, 11);
        status.headOpen = flag(second, 2);
        status.ribbonOut = flag(second, 3);
        return status;
    }
    return std::nullopt;
}
