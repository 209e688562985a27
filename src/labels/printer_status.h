#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a label printer says of itself when asked its host status (~HS): three frames, each
// <STX>…<ETX> followed by CR LF, of comma-separated fields. Only the flags that stop a label from
// printing are kept.
struct PrinterStatus {
    bool paperOut = false;
    bool paused = false;
    bool bufferFull = false;
    bool underTemperature = false;
    bool overTemperature = false;
    bool headOpen = false;
    bool ribbonOut = false;

    // What keeps the printer from printing, in the operator's words ("sem papel, cabeça aberta"),
    // or empty when nothing does.
    QString fault() const;

    // The status in `answer` once its three frames have arrived whole (so that nothing of it is
    // left to be taken for the next answer); nothing while they have not, or when they are not a
    // status answer. Frames before string 1 are passed over.
    static std::optional<PrinterStatus> parse(const QByteArray& answer);
};
