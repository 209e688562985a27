#pragma once

#include <QString>
#include <functional>

// Shows one message to the operator and returns when it was closed: the label job's message step.
// Every message the print-file routines show is an error, so the step plays the error sound with
// each of them. `fontSize` is the font size of the standard message box.
using MessageStep = std::function<void(const QString& text, int fontSize)>;
