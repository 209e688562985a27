#include "scale_decoder.h"

#include <cmath>
#include <limits>

namespace {

// The characters of text at the 1-based positions position .. position + count - 1 that exist:
// fewer, or none, when the text is shorter or the position lies before the first character.
QString charactersAt(const QString& text, qsizetype position, qsizetype count) {
    if (count <= 0)
        return {};
    const qsizetype first = std::max<qsizetype>(position, 1);
    const qsizetype last = std::min<qsizetype>(position + count - 1, text.size());
    if (first > last)
        return {};
    return text.mid(first - 1, last - first + 1);
}

void removeFirst(QString& text, QChar c) {
    const qsizetype at = text.indexOf(c);
    if (at >= 0)
        text.remove(at, 1);
}

// Scales end their frames with CR, LF or both; positions are counted without them.
QString withoutLineEnds(const QString& frame) {
    QString text = frame;
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace

QString SomenteNumeros(const QString& text) {
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

bool TBalanca::processarString(const QVariant& frame) {
    try {
        const QString text = frame.toString();
        if (m_tamanhoBuffer > 0 && text.size() != m_tamanhoBuffer) {
            FPeso = FPesoAnterior;
            FPesoEstavel = FPesoEstavelAnterior;
            return false;
        }
        const std::optional<double> weight = ExtraiPeso(text);
        FPeso = weight.value_or(FPesoAnterior);
        // A frame whose field could not be read repeats the previous weight, so it counts as a
        // repetition too: the weight shown did not change.
        if (FPeso == FPesoAnterior) {
            if (QuantidadeVezesPesoVerificado < std::numeric_limits<int>::max())
                ++QuantidadeVezesPesoVerificado;
        } else {
            QuantidadeVezesPesoVerificado = 0;
        }
        FPesoEstavel = isStable(text);
        FPesoAnterior = FPeso;
        FPesoEstavelAnterior = FPesoEstavel;
        return weight.has_value();
    } catch (...) {
        FPeso = FPesoAnterior;
        FPesoEstavel = FPesoEstavelAnterior;
        return false;
    }
}

bool TBalanca::isStable(const QString& frame) const {
    bool stable = false;
    if (m_utilizaEstabilizacaoBalanca == 1)
        stable = CaracterEstabilizacao(frame) == m_caracterPesoEstavel;
    else if (m_utilizaEstabilizacaoBalanca == 0)
        stable = QuantidadeVezesPesoVerificado >= m_quantidadeVerificacoesPeso;
    // With neither a stability character nor a repetition count there is nothing to go by.
    if (m_quantidadeVerificacoesPeso == 0 && m_utilizaEstabilizacaoBalanca == 0)
        stable = false;
    // A PRT1 scale sends its weight only once it has settled.
    if (m_utilizaProtocoloPrt1)
        stable = true;
    return stable;
}

std::optional<double> TBalanca::ExtraiPeso(const QString& frame) const {
    QString field = charactersAt(withoutLineEnds(frame), m_posicaoInicioPeso, m_tamanhoPeso);
    // Scales write the weight with or without a decimal mark (and some with a thousands mark);
    // the implied decimals say where the point is, so the first of each is dropped.
    removeFirst(field, QLatin1Char(','));
    removeFirst(field, QLatin1Char('.'));

    // Only digits, spaces and one more point may be left: a sign, a letter or a third mark makes
    // the field unreadable.
    QString check = field;
    removeFirst(check, QLatin1Char('.'));
    check.remove(QLatin1Char(' '));
    if (SomenteNumeros(field) != check)
        return std::nullopt;

    bool converted = false;
    const double number = field.trimmed().toDouble(&converted);
    if (!converted)
        return std::nullopt; // empty or blank field, blanks between digits
    const double weight = number / FatorCasasDecimais();
    if (!std::isfinite(weight))
        return std::nullopt;
    return weight;
}

QString TBalanca::CaracterEstabilizacao(const QString& frame) const {
    return charactersAt(withoutLineEnds(frame), m_posicaoCaracterEstabilizacao, 1);
}

double TBalanca::FatorCasasDecimais() const {
    return std::pow(10.0, m_casasDecimaisPeso);
}

QString TBalanca::geraStringLeitura(const QString& received) {
    try {
        const qsizetype length = m_tamanhoBuffer > 0 ? m_tamanhoBuffer : kDefaultNetworkFrameLength;
        FStringSerial += received;
        if (FStringSerial.size() < length)
            return {};

        // A code that is no UTF-16 character starts nothing; the buffer is still kept bounded.
        const bool validStart = m_caracterInicioString >= 0 && m_caracterInicioString <= 0xFFFF;
        const qsizetype start =
            validStart ? FStringSerial.indexOf(QChar(char16_t(m_caracterInicioString))) : qsizetype(-1);
        QString frame;
        if (start >= 0) {
            if (FStringSerial.size() - (start + 1) >= length) {
                frame = FStringSerial.mid(start + 1, length);
                FStringSerial.remove(0, start + 1 + length);
            } else {
                FStringSerial.remove(0, start);
            }
        }
        if (FStringSerial.size() > kMaxStringSerial)
            FStringSerial = FStringSerial.right(kMaxStringSerial);
        return frame;
    } catch (...) {
        FStringSerial.clear();
        return {};
    }
}

QStringList TBalanca::completeFrames(const QString& received) {
    QStringList frames;
    for (QString frame = geraStringLeitura(received); !frame.isEmpty(); frame = geraStringLeitura(QString()))
        frames << frame;
    return frames;
}
