#pragma once

#include "printer_error.h"
#include "printer_port.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

// Small pieces the printer tests share: a file's bytes, writing one, and the message of a port
// that refuses a label.
namespace printertest {

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The message EnviaPortaImpressora throws for `text` on `port`; empty when it sent it.
inline QString errorOf(const QString& text, const QString& port) {
    try {
        EnviaPortaImpressora(text, port);
    } catch (const PrinterError& e) {
        return e.message();
    }
    return QString();
}

} // namespace printertest

using printertest::errorOf;
using printertest::readAll;
using printertest::writeAll;
