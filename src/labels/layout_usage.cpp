#include "layout_usage.h"

#include "query_helpers.h"

#include <chrono>
#include <map>
#include <mutex>

namespace {

constexpr auto kStampInterval = std::chrono::minutes(1);

struct Stamps {
    std::mutex mutex;
    std::map<double, std::chrono::steady_clock::time_point> last; // layout → when it was stamped
};

Stamps& stamps() {
    static Stamps s;
    return s;
}

} // namespace

void stampLayoutUse(const QString& databaseName, double layoutId) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(stamps().mutex);
        const auto it = stamps().last.find(layoutId);
        if (it != stamps().last.end() && now - it->second < kStampInterval)
            return;
        stamps().last[layoutId] = now;
    }
    SetLayoutUsageDate(databaseName, layoutId);
}

void forgetLayoutStamps() {
    std::lock_guard lock(stamps().mutex);
    stamps().last.clear();
}
