#pragma once

#include "peripheral_parameters.h"
#include "reading_source.h"
#include "scale_decoder.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class DirectLineDevices;

// A line without conveyor automation: the barcode reader gives the first 25 characters of the
// reading, and the station weighs the box itself during the line's weighing window, on a serial
// or a network scale. Opening it finds the station's scale items and opens the reader and the
// default item's scale.
class DirectLineSource : public ReadingSource {
public:
    DirectLineSource();
    ~DirectLineSource() override;

    bool open(const LineSettings& line, QString* error) override;
    std::optional<Reading> next() override;
    bool answer(const Reading&, const QString&, int, QString*) override { return true; }
    void stop() override;
    void close() override;

    QString waitingText() const override;
    QString workingText() const override;
    Traits traits() const override { return {}; }

    // The weight of a frame as text (the decoder's weight in kg), or empty outside the weighing
    // window: the scale's frames are decoded only while a box is being weighed. A frame that does
    // not decode weighs nothing (empty), rather than bringing back the weight of an older frame.
    QString LeituraGenerica(const QString& frame);
    // The same for frames that arrived together (a network scale's burst, or a serial scale's
    // frames since the window last looked): the weight of the last of them that decodes, after
    // one pause of the scale's.
    QString LeituraGenerica(const QStringList& frames);

    // Whether the reading thread is waiting for the reader's next packet (after the turn's reset).
    bool waitingForReader() const { return m_waitingForReader; }

    const TParametrizacaoPeriferico& parameters() const { return parametroPeriferico; }
    DirectLineDevices* devices() const { return m_devices; }

private:
    void copyDecoderSettings();
    // The weighing window: the weight of the last frame decoded for this box before it closes, in
    // grams, or empty when no frame received since the turn began decoded. nullopt when the source
    // was stopped meanwhile.
    std::optional<QString> weigh(int windowMs);
    bool waitUnlessStopped(int ms);

    TParametrizacaoPeriferico parametroPeriferico;
    TBalanca objBalanca;
    bool pesagemAtiva = false;
    double Peso_Gravar = 0;
    std::atomic<bool> m_stopped{false};
    std::mutex m_stopMutex; // with m_stopSignal: a stop ends the scale's pause
    std::condition_variable m_stopSignal;
    std::atomic<bool> m_waitingForReader{false};
    DirectLineDevices* m_devices = nullptr; // made by open() on the main thread, owned here
};
