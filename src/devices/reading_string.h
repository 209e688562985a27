#pragma once

#include <QString>

// The reading string every link hands the cycle: product code (1-9), pre-label serial (10-19),
// temperature and line-type codes (20-21), one character (22), pieces (23-24), "%" (25), then the
// weight in grams and "g".
namespace readingstring {

// A direct-line packet of the wrong length is recorded as this string: 29 zeros and "g".
QString wrongLengthMarker();

// `text` with "0" added in front up to `length`; a longer text comes back as it is.
QString CompletaZeros(const QString& text, int length);

// The weight a scale gave (kg, as the decoder writes it) in grams for the reading string, in its
// shortest form: "12.345" gives "12345", "0.5" gives "500". Empty when the text is no number.
QString gramsFromKilograms(const QString& kilograms);

// A conveyor message of the Aplipack link, cut at its fixed positions (1-based): the pre-label's
// alphanumeric code (3-9), the product code (11-16), three characters the reading string takes at
// 22-24 (17-19, the last two the pieces) and the weight in kg with a decimal point (21-25).
struct AplipackMessage {
    QString alphanumericCode;
    QString product;
    QString extra;
    QString weight;

    static AplipackMessage cut(const QString& message);
    // The conveyor could not read the pre-label.
    static bool isNotRead(const QString& message);
};

// An Aplipack message's weight (kg with a decimal point) in grams, in its shortest form; throws
// std::invalid_argument naming the field when it is no number. The station converts it before it
// looks at anything else in the message.
QString aplipackGrams(const QString& weight);
// The reading string of an Aplipack message whose pre-label is `serial` and whose weight is
// `grams`; throws std::invalid_argument naming the field when the product code is no number.
QString aplipackReading(const AplipackMessage& message, const QString& serial, const QString& grams);

} // namespace readingstring
