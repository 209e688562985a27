#pragma once

#include <QString>
#include <exception>
#include <functional>

class QObject;

// Where an error that escapes a slot or an event handler of the module's windows goes. No
// exception may leave a Qt slot, so each handler runs its work through guard(); the error reaches
// the handler the module installed (the error dialog, from DBSync on), or, before that, a plain
// message box. In a run without a window every message goes to standard output instead.
namespace apperrors {

using Handler = std::function<void(QObject* sender, const QString& message)>;

void setHandler(Handler handler);
void clearHandler();

// Without a window (station run) messages are printed, not shown.
void setHeadless(bool headless);
bool headless();

// The text of an error as the operator should read it (a database error's Portuguese message).
QString messageOf(const std::exception& error);

// Hands an error to the installed handler; a handler that fails itself falls back to the plain
// message box, so an error is never lost.
void report(QObject* sender, const QString& message);
inline void report(QObject* sender, const std::exception& error) {
    report(sender, messageOf(error));
}

// Prints a line of a run without a window on standard output (the main thread's only writer).
void printLine(const QString& text);

template <typename Action> void guard(QObject* sender, Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        report(sender, error);
    }
}

} // namespace apperrors
