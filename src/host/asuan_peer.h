#pragma once

#include "box_link.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

class Arguments;
class Session;
struct FeedOptions;
struct SimulatedLine;

// The PLC of an Asuan line, played by tools/opc_server/asuan_plc.js (an OPC UA server of
// node-opcua) in a process of its own. It serves the line's tags where the station's tag
// parameters say, and presents each box in the 32 read tags with the identifier's rise; the
// station writes "0" to the ERP-available tag while it handles the box and "1" once it is free,
// and the PLC then lowers the identifier. What the station writes is printed as it comes.
class AsuanPeer : public BoxLink {
public:
    // The station's tag names (velda_pcp.parametro_balanca).
    struct Tags {
        QString server; // opc.tcp://host:port
        QString identifier, read, write;
    };

    // Plays the PLC: reads the tag names and the boxes through `session`, closes it, and feeds the
    // boxes until they are all recorded. Returns the exit status.
    static int simulate(const Arguments& options, const FeedOptions& feed, const SimulatedLine& line,
                        Session& session);

    // The tags of the line's company for this machine's station name, or the only tag set of the
    // company when this station has none. Throws std::runtime_error with a message for the user.
    static Tags tagsOf(Session& session, const SimulatedLine& line);

    // Starts the PLC on the tags' server address and waits until it serves them. Throws
    // std::runtime_error with a message for the user.
    AsuanPeer(const Tags& tags, const QStringList& readings);
    ~AsuanPeer() override;

    // Free for a box: the station's last write was "1" and no box is on show.
    bool stationReady() const override;
    QString stationMissing(int waitedMs) const override;
    void sendBox(qsizetype index) override;
    QString address() const override;
    bool drop() override;
    void restore() override;

private:
    void startPlc();
    void readEvents();
    void onEvent(const QString& event);

    const Tags m_tags;
    const QStringList m_readings;
    QProcess m_plc;
    QByteArray m_errors; // the PLC's standard error, its last lines, for when it fails
    QString m_lastWritten;
    bool m_boxUp = false;
    bool m_dropped = false; // the process was ended on purpose
};
