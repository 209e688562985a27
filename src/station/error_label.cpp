/*
 * Starts the job and waits for it inside one try block, so a std::exception from either gives
 * false.
 */
#include "error_label.h"

bool ImpressaoErro(const TEtiqueta& request, const std::function<bool()>& stopRequested) {
    try {
        const std::shared_ptr<const LabelCompletion> job = TGeraEtiquetaTesteira::CriarEtq(request);
        return job->waitUntilFinished(100, stopRequested);
    } catch (const std::exception&) {
        return false;
    }
}
