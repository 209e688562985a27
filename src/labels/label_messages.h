#pragma once

#include <QString>
#include <functional>

// How a label job tells the operator: in the standard message box, on the main thread, and the
// job waits until the operator has closed it. The module installs the box at start-up; without
// it (a program that never installed one, or after release) the message goes to standard error
// and the job goes on.
namespace labelmessages {

using Show = std::function<void(const QString& text, int fontSize, bool playSound)>;

// Main thread.
void install(Show show);
// Main thread: later messages are not shown; jobs waiting for one go on.
void uninstall();

// Any thread: shows the message on the main thread, without waiting for the operator (a thread
// that must not stand still for a message box: the printer's, the cycle's).
void show(const QString& text, int fontSize, bool playSound);
// Any thread: shows the message on the main thread and returns once it was closed.
void showAndWait(const QString& text, int fontSize, bool playSound);

} // namespace labelmessages
