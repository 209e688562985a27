#pragma once

#include <QString>

// Several `station run` processes on line 1 of one demo database on a PostgreSQL server, each fed
// back to back by a Torfresma conveyor of its own, as stations sharing a plant's database are.
// It prints the boxes per second in total and per station and the time per box, beside a durable
// commit on the server and a round trip on 127.0.0.1 measured in the same run; then it checks on
// the database what stations writing at once must never do: a box number drawn twice, a pre-label
// boxed twice, a box accepted after its item reached its quantity and was closed, two open lots of
// one product and day, a lot number of the day given twice, a lot whose weight is not the sum of
// its boxes.
//
// The readings of station s (0-based), k = 0, 1, ...:
//  - every tenth one (k = 9, 19, ...) is a pre-label that every station reads at the same k: one of
//    them gets the box, the others hear it is used;
//  - the others are pre-labels of the station's own: the even k of product 1001 (item 10011, which
//    closes at half of all these boxes, counted in boxes), the odd k of the export product 1002
//    (item 10021). Both items go to the export destination: their boxes go into separation lots
//    of 300 kg, numbered by the day across products.
class StationFleet {
public:
    struct Options {
        QString stationProgram;
        QString server; // postgresql://user@host:port/database, where the tool may create databases
        int stations = 8;
        int readings = 200; // per station
        QString folder;     // the stations' output and line logs
        bool keep = false;  // leave the database on the server
    };

    explicit StationFleet(Options options);

    // Exit status: 0 when every reading was answered as expected and every check held; 1 when not;
    // 2 when the database or the stations could not be set up.
    int run();

private:
    Options m_options;
};
