/*
 * Works out a box's tare, checks its pieces and net weight against limits, and picks its
 * production day. Each function uses only its arguments, and a broken limit comes back as an error
 * code.
 */
#include "box_arithmetic.h"

Tare computeTare(const TareInputs& in) {
    Tare tare;
    tare.packaging = in.packaging;
    tare.packageTare = in.packageTare;
    // With plastic packaging the box weighs the plastic instead of the outer packaging that the
    // product's tare counts.
    const double plasticAdjustment = in.plasticPackaging ? in.packaging - in.plasticPackagingWeight : 0;
    tare.aggregated = in.plasticPackaging ? in.packaging : 0;
    // A total tare of 1.0 with packaging 0.8 and plastic 0.3 gives 0.5. A programmed tare is
    // adjusted in the same way.
    tare.total = (in.programmedTare > 0 ? in.programmedTare : in.totalTare) - plasticAdjustment;
    if (in.carcass) {
        tare.trolley = in.productTrolley > 0 ? in.productTrolley : in.plantTrolley;
        if (in.usesHanger)
            tare.hanger = in.productHanger > 0 ? in.productHanger : in.plantHanger;
    }
    tare.total += tare.trolley + tare.hanger;
    return tare;
}

// Each limit falls back on its own: 20 gross without limits gives 14 to 34.
WeightLimits itemWeightLimits(double grossWeight, double minimumLimit, double maximumLimit) {
    return {minimumLimit > 0 ? minimumLimit : grossWeight * 0.7,
            maximumLimit > 0 ? maximumLimit : grossWeight * 1.7};
}

std::optional<ErrorCode> checkPieces(qint64 pieces, const PieceLimits& limits) {
    if (pieces < limits.minimum)
        return ErrorCode::ERROR_0011;
    if (pieces > limits.maximum)
        return ErrorCode::ERROR_0012;
    return std::nullopt;
}

WeighedBox weighBox(double weightRead, double tare, const WeightLimits& limits,
                    const StandardWeight& standard) {
    WeighedBox box;
    box.net = weightRead - tare;
    // A net of 10.2 against a standard of 10 with 0.3 allowed above becomes 10, and realStandard
    // keeps 10.2. Outside the tolerance the net stays as weighed.
    if (standard.applies) {
        box.realStandard = box.net;
        if (box.net < standard.weight - standard.below || box.net > standard.weight + standard.above)
            box.error = ErrorCode::ERROR_0015;
        else
            box.net = standard.weight;
        return box;
    }
    if (box.net < limits.minimum)
        box.error = ErrorCode::ERROR_0008;
    else if (box.net > limits.maximum)
        box.error = ErrorCode::ERROR_0009;
    return box;
}

QDate productionDay(const QDate& serverDate, const QString& dayStart, const QString& now) {
    // Compared as text, so both times need the same zero-padded form: 04:30 before a 05:00 start
    // counts for the previous day.
    return !dayStart.isEmpty() && now < dayStart ? serverDate.addDays(-1) : serverDate;
}
