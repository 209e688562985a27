#include "reading_string.h"

#include <QLocale>
#include <stdexcept>

namespace readingstring {

QString wrongLengthMarker() {
    return QString(29, u'0') + u'g';
}

QString CompletaZeros(const QString& text, int length) {
    return text.size() >= length ? text : QString(length - text.size(), u'0') + text;
}

QString gramsFromKilograms(const QString& kilograms) {
    bool ok = false;
    const double kg = kilograms.trimmed().toDouble(&ok);
    if (!ok)
        return QString();
    // Fifteen significant digits, as the plant's readings have always been written: 12.345 kg is
    // 12345 g, not the 12345.000000000002 of the binary product.
    return QString::number(kg * 1000.0, 'g', 15);
}

AplipackMessage AplipackMessage::cut(const QString& message) {
    AplipackMessage m;
    m.alphanumericCode = message.mid(2, 7);
    m.product = message.mid(10, 6);
    m.extra = message.mid(16, 3);
    m.weight = message.mid(20, 5);
    return m;
}

bool AplipackMessage::isNotRead(const QString& message) {
    return message.contains(QStringLiteral("NO LEIDO"));
}

QString aplipackGrams(const QString& weight) {
    // The conveyor writes the weight with a decimal point; the first one is the decimal comma
    // of the plant's reading, and anything else makes it no number.
    QString text = weight;
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0)
        text[point] = u',';
    bool ok = false;
    const double kg = QLocale(QLocale::Portuguese, QLocale::Brazil).toDouble(text.trimmed(), &ok);
    if (!ok)
        throw std::invalid_argument(QStringLiteral("'%1' não é um peso válido").arg(weight).toStdString());
    return QString::number(kg * 1000.0, 'g', 15);
}

QString aplipackReading(const AplipackMessage& message, const QString& serial, const QString& grams) {
    bool ok = false;
    const qlonglong product = message.product.trimmed().toLongLong(&ok);
    if (!ok || message.product.trimmed().isEmpty())
        throw std::invalid_argument(
            QStringLiteral("'%1' não é um código de produto válido").arg(message.product).toStdString());
    return CompletaZeros(QString::number(product), 9) + CompletaZeros(serial, 10) + QStringLiteral("R1") +
           message.extra + u'%' + grams + u'g';
}

} // namespace readingstring
