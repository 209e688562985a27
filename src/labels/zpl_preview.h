#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// The picture of one ZPL label as the thermal printer prints it: one dot of the printer is one pixel,
// black print on white, with real barcodes (Code 128 and Data Matrix drawn from libzint's modules,
// so one module is exactly the ^BY or ^BX number of dots) and text in a plain sans-serif font whose
// character cell is the ^A or ^CF height.
//
// Drawn: ^XA ^XZ, ^FO ^FT ^FS ^FD ^FV ^FH ^FR ^FW ^FB, ^A (every font as the sans-serif, N R I B),
// ^CF ^CI, ^PW ^LL ^LH ^LR ^PO ^PM, ^GB, ^BY ^BC ^BX. Commands that change nothing on the picture
// (quantity, speed, darkness, media, comments) pass silently; any other command, and every ~ command,
// is left out and named in Result::skipped. Line breaks in the text are ignored, as the printer does.
//
// Text data is Unicode (a QString) whatever ^CI says; ^FH escapes are bytes read as UTF-8 when they
// make UTF-8 and as Windows-1252 otherwise. Barcodes hold the data's bytes as the printer gets them:
// UTF-8 under ^CI28, Windows-1252 (the plant's print files) otherwise.
//
// render() keeps no state between calls and can run on any thread; text needs a QGuiApplication
// (without one, fields of text are left out with a warning).
class ZplPreview {
public:
    static constexpr int kMaxDots = 4000; // a ^PW or ^LL above it is cut to it

    struct Options {
        int dotsPerMm = 8; // 6, 8, 12 or 24: the printer's resolution (152, 203, 300 or 600 dpi)
    };

    struct Result {
        QImage image;         // Format_Grayscale8, 0 black and 255 white; null when nothing could be drawn
        QStringList skipped;  // commands left out, each once in the order met: "^XY", "~HS"
        QStringList warnings; // what was drawn differently from the text or not at all, for the operator
        QString error;        // why there is no image; empty when there is one

        bool ok() const { return !image.isNull(); }
        // Writes the image as PNG; on failure false and, when `error` is given, the operator's message.
        bool savePng(const QString& path, QString* error = nullptr) const;
    };

    // The first label (^XA … ^XZ) of `zpl`, its text already filled with data. Its size is ^PW × ^LL,
    // 4 × 6 inches at the resolution when they are missing.
    static Result render(const QString& zpl, const Options& options);
    static Result render(const QString& zpl);
};
