#include "scale_frame_layout.h"

#include "windows1252.h"

#include <algorithm>
#include <cmath>

int ScaleFrameLayout::neededLength() const {
    return std::max(weightPosition + weightSize - 1, stablePosition);
}

QString ScaleFrameLayout::problem() const {
    if (weightPosition < 1 || weightSize < 1)
        return QStringLiteral("o campo do peso precisa de posição e tamanho a partir de 1");
    if (decimals < 0 || decimals > 6)
        return QStringLiteral("as casas decimais do peso vão de 0 a 6");
    if (startCode < 0 || startCode > 255 || endCode < 0 || endCode > 255)
        return QStringLiteral("os caracteres de início e de fim são códigos de 0 a 255");
    if (frameLength > 0 && neededLength() > frameLength)
        return QStringLiteral("o peso (posições %1 a %2) ou a estabilidade (posição %3) passam do tamanho "
                              "da mensagem, %4")
            .arg(weightPosition)
            .arg(weightPosition + weightSize - 1)
            .arg(stablePosition)
            .arg(frameLength);
    if (neededLength() > networkLength())
        return QStringLiteral("o peso ou a estabilidade passam das %1 posições da mensagem")
            .arg(networkLength());
    return QString();
}

QString ScaleFrameLayout::weightDigits(qint64 grams) const {
    // The field holds the weight in units of 10^-decimals kg, without a point.
    const double units = double(grams) * std::pow(10.0, decimals) / 1000.0;
    return QString::number(std::llround(units)).rightJustified(weightSize, u'0');
}

bool ScaleFrameLayout::fits(qint64 grams) const {
    return grams >= 0 && weightDigits(grams).size() == weightSize;
}

QString ScaleFrameLayout::text(qint64 grams, int length) const {
    QString text(length, u'0');
    text.replace(weightPosition - 1, weightSize, weightDigits(grams).right(weightSize));
    if (stablePosition > 0 && !stableChar.isEmpty())
        text[stablePosition - 1] = stableChar.at(0);
    return text;
}

QByteArray ScaleFrameLayout::serialFrame(qint64 grams) const {
    QByteArray frame;
    if (startCode > 0)
        frame += char(startCode);
    frame += toWindows1252(text(grams, std::max(frameLength, neededLength())));
    if (endCode > 0)
        frame += char(endCode);
    return frame;
}

QByteArray ScaleFrameLayout::networkFrame(qint64 grams) const {
    QByteArray frame(1, char(startCode));
    return frame + toWindows1252(text(grams, networkLength()));
}
