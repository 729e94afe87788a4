#pragma once
// Progress of one file of a conversion job, shown in the job's toast only
// when the whole percentage grows, so the toast never goes backwards.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

class JobProgress;

struct ConvertProgressSink {
    float base = 0.0f;  // share of the job done before this file
    float span = 1.0f;  // this file's share
    std::uint32_t last_pct = 0;  // the last percentage shown
    const AppHandle* app = nullptr;
    std::string label;  // the toast text of this file
    JobProgress* job = nullptr;  // set when the job's files run at once: reports go there instead
    std::size_t index = 0;  // this file's place in the job
};

// The toast of a job whose files may run at once: finished work over total,
// shown when the whole percentage grows or the first unfinished file, whose
// label the toast carries, moves on. Run one file after another it shows
// what per-file sinks show. Safe to call from any thread.
//
// Every step reaches the toast, in order, but steps that come sooner than
// `spacing` after the last ones sent wait and go together: the page draws
// them as one slide of the bar. Each slide costs the web view tens of
// milliseconds of CPU on a software-rendered display, and a batch's steps
// come every few tenths of a second even on two cores; once a second the
// bar still moves, beside workers that keep nearly all the CPU.
class JobProgress {
public:
    static constexpr std::chrono::milliseconds k_spacing{1000};

    JobProgress(const AppHandle& app, std::size_t count, std::function<std::string(std::size_t)> label,
                std::chrono::milliseconds spacing = k_spacing);
    ~JobProgress();

    // Shows the first file's label at 0 %.
    void begin();
    // Fraction 0..1 of one file; a smaller one than before is ignored.
    void report(std::size_t index, float fraction);
    // The file is done. A converted file of a batch shows its full share
    // under its own label; a failed one only counts.
    void finish(std::size_t index, bool converted);
    // Sends the steps still waiting and nothing after: the result toast
    // comes next.
    void end();

private:
    struct Steps;  // sent and waiting; shared with the timer that sends what waits

    std::uint32_t percent_locked() const;
    void show_locked(std::uint32_t pct);
    void advance_label_locked();

    std::function<std::string(std::size_t)> m_label;
    std::mutex m_mutex;
    std::vector<float> m_fractions;
    std::vector<bool> m_finished;
    std::size_t m_first_unfinished = 0;
    std::uint32_t m_last_pct = 0;
    std::string m_shown_label;
    std::shared_ptr<Steps> m_steps;
};

// pct = round((base + fraction × span) × 100), capped at 100; shown when it
// exceeds last_pct. The fraction is clamped to 0..1.
void report_convert_progress(ConvertProgressSink& sink, float fraction);

// The percentage the sink would show for a fraction, without showing it.
std::uint32_t convert_progress_percent(const ConvertProgressSink& sink, float fraction);

}  // namespace corvalind
