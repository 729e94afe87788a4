#pragma once
// The tool form's clip-length probe, kept off the event loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace corvalind {

// Locates ffmpeg and probes `file` on the task pool under `limit`, then calls
// `done` on that pool thread (nothing when ffmpeg is missing, fails or is too
// slow).
void probe_media_duration_async(std::filesystem::path file, std::chrono::milliseconds limit,
                                std::function<void(std::optional<double>)> done);

}  // namespace corvalind
