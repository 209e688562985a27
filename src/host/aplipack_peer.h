#pragma once

#include "box_link.h"

#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class Arguments;
class Session;
struct FeedOptions;
struct SimulatedLine;

// The automation host of an Aplipack conveyor: the station connects to it as a client, and for
// every box the host sends one message of 25 characters (Windows-1252, no line end); the station
// answers nothing on this link. Positions, from 1:
//   1-2   a message counter (not read)
//   3-9   the pre-label's alphanumeric code (id_alfa)
//   10    "|" (not read)
//   11-16 the product code, zero-padded
//   17-19 "R" and the pieces in two digits
//   20    "|" (not read)
//   21-25 the weight in kg with a decimal point ("20.80")
// A pre-label the conveyor could not read comes as a message holding "NO LEIDO".
class AplipackPeer : public BoxLink {
public:
    // Plays the host: reads the boxes through `session`, closes it, and feeds them until they are
    // all recorded. Returns the exit status. Throws UsageError for options it cannot take.
    static int simulate(const Arguments& options, const FeedOptions& feed, const SimulatedLine& line,
                        Session& session);

    // The message for a box; `counter` fills positions 1-2.
    static QString message(int counter, const QString& alfa, qint64 product, int pieces, qint64 grams);
    // The message of a pre-label the conveyor could not read.
    static QString unreadMessage(int counter);

    // Listens on `host`:`port`. Throws std::runtime_error with a message for the user.
    AplipackPeer(const QString& host, int port, const QStringList& messages);
    // Closes the connection without telling anyone.
    ~AplipackPeer() override;

    bool stationReady() const override;
    QString stationMissing(int waitedMs) const override;
    void sendBox(qsizetype index) override;
    QString address() const override;
    bool drop() override;
    void restore() override;

private:
    void accept();

    const QStringList m_messages;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_station;
    QHostAddress m_address; // where it listens, again after a drop
    quint16 m_port = 0;
};
