#pragma once

#include <QString>
#include <QVector>

// The error codes of a rejected box (and of a start-up that failed). A box's error text is the
// code, ": " and the description; it is what the production record stores, the list colours,
// a Torfresma conveyor hears after "400: " and an error label prints.
enum class ErrorCode {
    ERROR_0001,
    ERROR_0002,
    ERROR_0003,
    ERROR_0004,
    ERROR_0005,
    ERROR_0006,
    ERROR_0007,
    ERROR_0008,
    ERROR_0009,
    ERROR_0010,
    ERROR_0011,
    ERROR_0012,
    ERROR_0013,
    ERROR_0014,
    ERROR_0015,
    ERROR_0016,
    ERROR_0017,
    ERROR_0018,
    ERROR_0019,
    ERROR_0020,
    ERROR_0021,
    ERROR_0022,
    ERROR_0023,
    ERROR_9992,
    ERROR_9993,
    ERROR_9994,
    ERROR_9995,
    ERROR_9996,
    ERROR_9997,
    ERROR_9998,
    ERROR_9999,
};

struct ErrorCodeEntry {
    ErrorCode code;
    const char* name;             // "ERROR_0005"
    QString description;          // as the station writes it after the code
    QString publishedDescription; // as the published table shows it
    QString example1;             // what the line's equipment reports, two ways
    QString example2;
    bool published; // ERROR_0023 is not in the published table
};

// The 31 codes in code order.
const QVector<ErrorCodeEntry>& errorCodes();

// "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"
QString errorText(ErrorCode code);
QString errorName(ErrorCode code);
// ERROR_0022 as a box gets it, naming the order still to be finished and the weight it misses:
// "ERROR_0022: Operação não permitida! A O.P ( 1001 ), falta pesar 1.234,50 Kg, é necessário
// concluir a mesma!"
QString orderToFinishFirstText(const QString& order, double remainingKg);

// The number of an error text ("ERROR_0005: ..." gives 5), 0 when the text does not carry one
// where a code stands: the four characters after "ERROR_".
int errorNumber(const QString& message);

// The published table of codes (`Q_ListError`): a union of rows selected from DUAL with the
// columns CODIGO, DESCRICAO, LABEL1, LABEL2, in code order.
QString listErrorSql();
