#pragma once

#include "box_link.h"
#include "scale_frame_layout.h"
#include "scale_reader_settings.h"

#include <QByteArray>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <memory>

class Arguments;
class NetworkScalePeer;
class PseudoTerminal;
class Session;
struct FeedOptions;
struct SimulatedLine;

// The direct line: a barcode reader and a scale on the station's own ports. The reader is a
// pseudo-terminal linked at the station's reader port; the scale another one at its scale port,
// or a network scale listening where the station connects. The scale writes a frame every few
// milliseconds with the weight of the box on it (0 between boxes); for each box the reader sends
// its packet: the start text, the 25 first characters of the box's reading, the stop text.
class SerialLinePeer : public BoxLink {
public:
    // One box: the reader's packet (without its start and stop texts) and the box's weight.
    struct Box {
        QString packet;
        qint64 grams = 0;
    };

    // Plays the line: reads the station's scale and reader settings and the boxes through
    // `session`, closes it, and feeds the boxes until they are all recorded. Returns the exit
    // status. Throws UsageError for options it cannot take.
    static int simulate(const Arguments& options, const FeedOptions& feed, const SimulatedLine& line,
                        Session& session);

    // Opens the devices. Throws std::runtime_error with a message for the user.
    SerialLinePeer(const ScaleReaderSettings& settings, const ScaleFrameLayout& frame,
                   const QVector<Box>& boxes, int scaleEveryMs);
    ~SerialLinePeer() override;

    bool stationReady() const override;
    QString stationMissing(int waitedMs) const override;
    void sendBox(qsizetype index) override;
    void boxOver() override;
    QString address() const override;
    bool drop() override;
    void restore() override;

private:
    void openDevices();
    void writeScaleFrame();

    const ScaleReaderSettings m_settings;
    const ScaleFrameLayout m_frame;
    const QVector<Box> m_boxes;
    const QString m_readerStart;
    const QString m_readerStop;
    std::unique_ptr<PseudoTerminal> m_reader;
    std::unique_ptr<PseudoTerminal> m_serialScale;
    std::unique_ptr<NetworkScalePeer> m_networkScale;
    QTimer m_scaleTimer;
    qint64 m_grams = 0;
};
