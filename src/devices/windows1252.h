#pragma once

#include <QByteArray>
#include <QString>

// Texts on the conveyor link and in print files are single-byte Windows-1252, the "ANSI code page"
// of the stations the plant runs; Linux has no such default, so the conversion is our own.

// A character that Windows-1252 cannot hold becomes '?', one per character (not per UTF-16 unit).
QByteArray toWindows1252(const QString& text);

QString fromWindows1252(const QByteArray& bytes);
