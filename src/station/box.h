#pragma once

#include "box_arithmetic.h"
#include "reading_fields.h"

#include <QString>
#include <QVariant>

// One box on its way through the cycle: the reading, and what each step learns about it.
struct Box {
    ReadingFields reading;
    QString productCode; // the product code as a number, without leading zeros
    QVariant serial;     // the pre-label serial as a number; Null when it is not one

    // The pre-label and the line it was printed for.
    int lineId = 0;      // the box's line (0 until its pre-label is found)
    QVariant company;    // the company of that line
    QString processType; // the line's tipo_processo
    QString origin;      // the item origin the line produces ("D" lines produce "P")
    QVariant stockLocation;
    bool lineSwitchesPieceControlOff = false; // DESATIVAR_CONTROLE_PC_PRODUZ

    // The order and its item.
    QVariant order;        // id_tabela_pcp as the order search gives it
    QVariant item;         // id_item_tabela_pcp
    QString orderNumber;   // numero_op: the order as text, empty until found
    double productKey = 0; // sequencial_produto
    QVariant salesOrder;   // id_ordem_venda
    double process = 0;    // the item's process (0: none)
    double language = 0;   // the item's label language
    double lotParameter = 0;
    QString lotNumber;      // the item's numero_lote, with its lot parameter
    QVariant itemSlaughter; // the item's own data_abate (Null when it has none)
    QString sex;
    bool pieceControl = false; // the traceability limit on pieces is in force

    struct Dates {
        QVariant production; // Null until the item is found
        QVariant printed;
        QVariant expiry;
        QVariant slaughter;
    } dates;

    PieceLimits pieceLimits;
    WeightLimits weightLimits;
    StandardWeight standardWeight;
    Tare tare;
    QVariant pieces;   // the piece count bound to the tare query and the pre-label (Null when blank)
    double weight = 0; // kilograms: as read, then net, then the standard weight
    double realStandard = 0;
    double boxRecordId = 0; // id_lote_entrada once recorded
};
