#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <optional>

// The characters '0' to '9' of a text, in order; everything else is left out.
QString SomenteNumeros(const QString& text);

// Turns a scale's text frame into a weight in kilograms, for the scales whose routine type is
// "G": the weight sits at a fixed position with a fixed length and an implied number of decimals,
// sometimes with a stability character elsewhere in the frame. One decoder per reading thread;
// the previous weight, the repetition count and the network buffer carry over from frame to frame
// and from box to box. Not thread-safe: only the reading thread uses it.
//
// Positions are 1-based and counted in the frame as the reading routine hands it over: the trimmed
// text between a serial scale's start and stop characters, or the frame cut by geraStringLeitura
// for a network scale.
class TBalanca {
public:
    // Every setting, weight and counter starts at zero, false or empty.
    TBalanca() = default;

    // Settings, copied from the station's scale parameters by the peripheral set-up.

    // 1-based position of the stability character.
    qint16 PosicaoCaracterEstabilizacao() const { return m_posicaoCaracterEstabilizacao; }
    void setPosicaoCaracterEstabilizacao(qint16 value) { m_posicaoCaracterEstabilizacao = value; }

    // The character that marks a stable weight.
    QString CaracterPesoEstavel() const { return m_caracterPesoEstavel; }
    void setCaracterPesoEstavel(const QString& value) { m_caracterPesoEstavel = value; }

    // 1-based position of the weight field.
    qint16 PosicaoInicioPeso() const { return m_posicaoInicioPeso; }
    void setPosicaoInicioPeso(qint16 value) { m_posicaoInicioPeso = value; }

    // Length of the weight field.
    qint16 TamanhoPeso() const { return m_tamanhoPeso; }
    void setTamanhoPeso(qint16 value) { m_tamanhoPeso = value; }

    // Implied decimals of the weight field: its number is divided by 10 raised to this.
    qint16 CasasDecimaisPeso() const { return m_casasDecimaisPeso; }
    void setCasasDecimaisPeso(qint16 value) { m_casasDecimaisPeso = value; }

    // 1: stability is read from the stability character; 0: from repeated equal weights; any
    // other value: never stable (unless the scale speaks PRT1).
    qint16 UtilizaEstabilizacaoBalanca() const { return m_utilizaEstabilizacaoBalanca; }
    void setUtilizaEstabilizacaoBalanca(qint16 value) { m_utilizaEstabilizacaoBalanca = value; }

    // How many frames in a row must repeat their predecessor's weight for it to be stable.
    qint16 QuantidadeVerificacoesPeso() const { return m_quantidadeVerificacoesPeso; }
    void setQuantidadeVerificacoesPeso(qint16 value) { m_quantidadeVerificacoesPeso = value; }

    // The scale speaks the PRT1 protocol, whose frames are always stable weights.
    bool UtilizaProtocoloPrt1() const { return m_utilizaProtocoloPrt1; }
    void setUtilizaProtocoloPrt1(bool value) { m_utilizaProtocoloPrt1 = value; }

    // Exact length of a valid frame, 0 for any length; also the length of a network frame
    // (25 when 0).
    qint16 TamanhoBuffer() const { return m_tamanhoBuffer; }
    void setTamanhoBuffer(qint16 value) { m_tamanhoBuffer = value; }

    // Character code that starts a network frame.
    qint32 CaracterInicioString() const { return m_caracterInicioString; }
    void setCaracterInicioString(qint32 value) { m_caracterInicioString = value; }

    // Decoding.

    // Decodes one frame (a variant holding text) into Peso and PesoEstavel. A frame of the wrong
    // length, a weight field with foreign characters or one that can't be converted leaves the
    // previous weight, and the result says so (false): such a frame weighs nothing. Never throws.
    bool processarString(const QVariant& frame);

    // Appends text received from a network scale to the assembly buffer and returns the next
    // complete frame (the TamanhoBuffer characters after the start character), or an empty text.
    // Never throws.
    QString geraStringLeitura(const QString& received);

    // The weight of the last frame in kg; 0 before any frame.
    double Peso() const { return FPeso; }
    bool PesoEstavel() const { return FPesoEstavel; }

    // Every complete frame the received text finishes, oldest first (geraStringLeitura until it
    // has nothing more), so that a burst of frames is not left behind for later boxes.
    QStringList completeFrames(const QString& received);
    // Forgets what the network assembly buffer holds: text the scale sent for an earlier box.
    void discardAssembly() { FStringSerial.clear(); }

    // What the network assembly buffer holds between calls of geraStringLeitura.
    QString StringSerial() const { return FStringSerial; }

    // The assembly buffer never keeps more than this many characters between calls.
    static constexpr qsizetype kMaxStringSerial = 200;
    // The network frame length when TamanhoBuffer is not set.
    static constexpr qsizetype kDefaultNetworkFrameLength = 25;

private:
    // The weight in the frame's weight field; nothing when the field holds anything but digits,
    // spaces and at most two decimal marks, or can't be converted.
    std::optional<double> ExtraiPeso(const QString& frame) const;
    // The character at PosicaoCaracterEstabilizacao, or an empty text when the frame is shorter.
    QString CaracterEstabilizacao(const QString& frame) const;
    // 10 raised to CasasDecimaisPeso.
    double FatorCasasDecimais() const;
    bool isStable(const QString& frame) const;

    qint16 m_posicaoCaracterEstabilizacao = 0;
    QString m_caracterPesoEstavel;
    qint16 m_posicaoInicioPeso = 0;
    qint16 m_tamanhoPeso = 0;
    qint16 m_casasDecimaisPeso = 0;
    qint16 m_utilizaEstabilizacaoBalanca = 0;
    qint16 m_quantidadeVerificacoesPeso = 0;
    bool m_utilizaProtocoloPrt1 = false;
    qint16 m_tamanhoBuffer = 0;
    qint32 m_caracterInicioString = 0;

    double FPeso = 0;
    double FPesoAnterior = 0;
    bool FPesoEstavel = false;
    bool FPesoEstavelAnterior = false;
    // Frames in a row whose weight equalled their predecessor's.
    int QuantidadeVezesPesoVerificado = 0;
    // The network frame assembly buffer.
    QString FStringSerial;
};
