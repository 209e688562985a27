#pragma once

#include <QDateTime>

// Dates travel as day counts: whole days since 1899-12-30 00:00, the time of day as fraction.
// That is how the plant's database hands them over, so `date + 1` is tomorrow and
// `date1 - date2` is a number of days.
namespace daycount {

constexpr double kMillisecondsPerDay = 86400000.0;

inline QDate epoch() {
    return QDate(1899, 12, 30);
}

// The fraction is rounded to the millisecond, so 0.5 is exactly noon and formatting never
// shows 23:59:59.999 for a date that was written as midnight.
inline QDateTime toDateTime(double days) {
    const qint64 ms = qRound64(days * kMillisecondsPerDay);
    qint64 whole = ms / qint64(kMillisecondsPerDay);
    qint64 rest = ms % qint64(kMillisecondsPerDay);
    if (rest < 0) {
        rest += qint64(kMillisecondsPerDay);
        --whole;
    }
    const QDate date = epoch().addDays(whole);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(rest));
    QDateTime local(date, time);
    // A time the local clock skipped (a daylight-saving change at midnight) is read as the hour
    // after it, the time the clock showed.
    if (!local.isValid())
        local = QDateTime(date, time.addSecs(3600));
    return local;
}

inline double fromDateTime(const QDateTime& dt) {
    const qint64 days = epoch().daysTo(dt.date());
    return double(days) + double(dt.time().msecsSinceStartOfDay()) / kMillisecondsPerDay;
}

inline double fromDate(const QDate& d) {
    return double(epoch().daysTo(d));
}

} // namespace daycount
