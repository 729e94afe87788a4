#pragma once
// Progress of one file of a conversion job, shown in the job's toast only
// when the whole percentage grows, so the toast never goes backwards.

#include <cstdint>
#include <string>

#include "lib/app/app.hpp"

namespace corvalind {

struct ConvertProgressSink {
    float base = 0.0f;            // share of the job done before this file
    float span = 1.0f;            // this file's share
    std::uint32_t last_pct = 0;   // the last percentage shown
    const AppHandle* app = nullptr;
    std::string label;            // the toast text of this file
};

// pct = round((base + fraction × span) × 100), capped at 100; shown when it
// exceeds last_pct. The fraction is clamped to 0..1.
void report_convert_progress(ConvertProgressSink& sink, float fraction);

// The percentage the sink would show for a fraction, without showing it.
std::uint32_t convert_progress_percent(const ConvertProgressSink& sink, float fraction);

}  // namespace corvalind
