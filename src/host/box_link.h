#pragma once

#include <QString>
#include <functional>

// The equipment of a line that hears no answer from the station (reader and scale, a conveyor's
// automation host), as the box feeder drives it: it tells when the station has opened its end,
// sends one box, and sets itself back when the box is over.
class BoxLink {
public:
    virtual ~BoxLink() = default;

    // Whether the station has opened its end of the link, so that a box sent now reaches it.
    virtual bool stationReady() const = 0;
    // Why no box went out after waiting `waitedMs` for the station.
    virtual QString stationMissing(int waitedMs) const = 0;
    // Sends box `index` of the feeder's list. Throws std::runtime_error when the link cannot.
    virtual void sendBox(qsizetype index) = 0;
    // The box is over, recorded or given up (the scale goes back to zero).
    virtual void boxOver() {}
    // Where the link is, for the summary.
    virtual QString address() const = 0;
    // The link with the station goes away, as a peer that restarts or a cable pulled, and comes
    // back (--drop-every, --down-for). False when this line cannot drop it.
    virtual bool drop() { return false; }
    virtual void restore() {}

    // Set by the feeder: called by the link when the station may have opened or closed its end.
    std::function<void()> stationChanged;
};
