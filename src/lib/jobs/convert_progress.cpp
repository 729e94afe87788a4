#include "lib/jobs/convert_progress.hpp"

#include <algorithm>
#include <cmath>

#include "lib/toast/toast.hpp"

namespace corvalind {

std::uint32_t convert_progress_percent(const ConvertProgressSink& sink, float fraction) {
    if (std::isnan(fraction)) fraction = 0.0f;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    const float overall = sink.base + fraction * sink.span;
    const float pct = std::round(overall * 100.0f);  // halves away from zero
    if (!(pct > 0.0f)) return 0;
    return static_cast<std::uint32_t>(std::min(pct, 100.0f));
}

void report_convert_progress(ConvertProgressSink& sink, float fraction) {
    const std::uint32_t pct = convert_progress_percent(sink, fraction);
    if (pct <= sink.last_pct) return;
    sink.last_pct = pct;
    if (sink.app == nullptr) return;
    show_toast(*sink.app, ToastPayload{.id = std::nullopt, .msg = sink.label, .pct = pct, .work = true},
               ToastHide::Stay);
}

}  // namespace corvalind
