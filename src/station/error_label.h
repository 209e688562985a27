#pragma once

#include "label_job.h"

#include <functional>

// The error label of a rejected box: its job goes through the spooler, and the caller waits for
// it, looking every 100 ms, until it has finished or `stopRequested` says the cycle is ending
// (a stopping station must not wait on a message box the operator has not closed yet). True when
// the job finished; false when it could not be started or the wait was given up.
bool ImpressaoErro(const TEtiqueta& request, const std::function<bool()>& stopRequested = nullptr);
