#pragma once

#include <QTextStream>

// Where `station simulate` writes: what the line heard on standard output, its own troubles on
// standard error. One stream each for the whole program, so lines written by the different peers
// never interleave inside a buffer.
inline QTextStream& simulatorOut() {
    static QTextStream stream(stdout);
    return stream;
}

inline QTextStream& simulatorErr() {
    static QTextStream stream(stderr);
    return stream;
}
