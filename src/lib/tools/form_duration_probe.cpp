/*
 * Runs the blocking search for ffmpeg and the probe as one pool task that owns its arguments,
 * since the caller may have returned before it starts.
 */
#include "lib/tools/form_duration_probe.hpp"

#include <utility>

#include "lib/runtime/task_pool.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/media_probes.hpp"

namespace corvalind {

void probe_media_duration_async(std::filesystem::path file, std::chrono::milliseconds limit,
                                std::function<void(std::optional<double>)> done) {
    run_on_pool([file = std::move(file), limit, done = std::move(done)] {
        std::optional<double> seconds;
        // Without ffmpeg the value stays empty, and the callback still runs.
        if (auto ffmpeg = locate_ffmpeg()) seconds = probe_media_duration(*ffmpeg, file, limit);
        if (done) done(seconds);
    });
}

}  // namespace corvalind
