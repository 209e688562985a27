#pragma once

#include "error_codes.h"

#include <QDate>
#include <QString>
#include <optional>

// The arithmetic of a box: its tare, the limits of its item and the checks against them. Plain
// functions of plain values, so that every bound can be tried without a database or a line.

// What the tare of a box is made of, as the tare query and the item give it (kilograms).
struct TareInputs {
    bool plasticPackaging = false;     // utiliza_embalagem_plastica = 1
    double packaging = 0;              // PESO_EMBALAGEM: the outer packaging
    double plasticPackagingWeight = 0; // peso_embalagem_plastica
    double packageTare = 0;            // tara_embalagem
    double programmedTare = 0;         // tara_embalagem_prg: the item's own tare, when above 0
    double totalTare = 0;              // TARA_TOTAL: the product's tare for its pieces
    bool carcass = false;              // tipo_classificacao "CCO": hung on a trolley
    double productTrolley = 0, plantTrolley = 0;
    bool usesHanger = false; // utiliza_gancheira = 1
    double productHanger = 0, plantHanger = 0;
};

struct Tare {
    double total = 0;       // what is taken off the weight read
    double packaging = 0;   // the outer packaging (tara_caixa of the box record)
    double packageTare = 0; // tara_embalagem of the box record
    double aggregated = 0;  // the outer packaging added back to a plastic-packed box's gross weight
    double trolley = 0;
    double hanger = 0;
};

Tare computeTare(const TareInputs& in);

// The item's limits. Without limits of its own an item takes 70 % to 170 % of the product's gross
// weight; a limit equal to the weight passes.
struct WeightLimits {
    double minimum = 0;
    double maximum = 0;
};
WeightLimits itemWeightLimits(double grossWeight, double minimumLimit, double maximumLimit);

struct PieceLimits {
    double minimum = 0;
    double maximum = 0; // 0 (no maximum on the item) rejects every box with pieces
};
std::optional<ErrorCode> checkPieces(qint64 pieces, const PieceLimits& limits);

// A standard-weight product is recorded with its standard weight when the net weight read falls
// within its band.
struct StandardWeight {
    bool applies = false; // permite_peso_padrao = 1 and tipo_peso_padrao "V"
    double weight = 0;    // the product's peso_liquido
    double below = 0;     // variacao_peso_padrao_minimo
    double above = 0;     // variacao_peso_padrao_maximo
};

struct WeighedBox {
    double net = 0;          // what the box record keeps
    double realStandard = 0; // the net weight read, for a standard-weight product (else 0)
    std::optional<ErrorCode> error;
};
WeighedBox weighBox(double weightRead, double tare, const WeightLimits& limits,
                    const StandardWeight& standard);

// The production day: the server's date, or the day before while the plant's day (dayStart,
// "HH:MM") has not begun at the server's time (now, "HH:MM").
QDate productionDay(const QDate& serverDate, const QString& dayStart, const QString& now);
