#pragma once

#include "error_codes.h"

#include <QString>

// Why a box is rejected: its code and the text the production record stores, the list colours and
// the line hears after "400: ". The text is built by the error-code table.
struct Rejection {
    ErrorCode code;
    QString text;

    static Rejection of(ErrorCode code) { return {code, errorText(code)}; }
    // ERROR_0022: another order of the product must be finished first.
    static Rejection orderToFinishFirst(const QString& order, double remainingKg) {
        return {ErrorCode::ERROR_0022, orderToFinishFirstText(order, remainingKg)};
    }
};
