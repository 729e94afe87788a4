#include "lib/jobs/convert_progress.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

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
    if (sink.job != nullptr) {
        sink.job->report(sink.index, fraction);
        return;
    }
    const std::uint32_t pct = convert_progress_percent(sink, fraction);
    if (pct <= sink.last_pct) return;
    sink.last_pct = pct;
    if (sink.app == nullptr) return;
    show_toast(*sink.app, ToastPayload{.id = std::nullopt, .msg = sink.label, .pct = pct, .work = true},
               ToastHide::Stay);
}

namespace {

float clamped_fraction(float fraction) { return std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f); }

void show_step(const AppHandle& app, const std::string& label, std::uint32_t pct) {
    show_toast(app, ToastPayload{.id = std::nullopt, .msg = label, .pct = pct, .work = true}, ToastHide::Stay);
}

}  // namespace

struct JobProgress::Steps : std::enable_shared_from_this<Steps> {
    using Clock = std::chrono::steady_clock;

    Steps(const AppHandle& job_app, std::chrono::milliseconds between) : app(job_app), spacing(between) {}

    // A step goes at once when the last ones went long enough ago; else it
    // waits for the timer that sends all that waits.
    void offer(std::string label, std::uint32_t pct) {
        std::lock_guard lock(mutex);
        if (ended) return;
        const Clock::time_point now = Clock::now();
        if (!timer_set && (!sent_once || now - last_sent >= spacing || !app.platform.shell)) {
            show_step(app, label, pct);
            sent_once = true;
            last_sent = now;
            return;
        }
        waiting.emplace_back(std::move(label), pct);
        if (timer_set) return;
        timer_set = true;
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(last_sent + spacing - now);
        app.shell().run_after(std::max(due, std::chrono::milliseconds(1)), [steps = shared_from_this()] {
            std::lock_guard timer_lock(steps->mutex);
            steps->timer_set = false;
            steps->send_waiting_locked();
        });
    }

    void end() {
        std::lock_guard lock(mutex);
        send_waiting_locked();
        ended = true;
    }

private:
    void send_waiting_locked() {
        if (ended || waiting.empty()) return;
        for (const auto& [label, pct] : waiting) show_step(app, label, pct);
        waiting.clear();
        last_sent = Clock::now();
    }

    const AppHandle app;
    const std::chrono::milliseconds spacing;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::uint32_t>> waiting;
    Clock::time_point last_sent;
    bool sent_once = false, timer_set = false, ended = false;
};

JobProgress::JobProgress(const AppHandle& app, std::size_t count, std::function<std::string(std::size_t)> label,
                         std::chrono::milliseconds spacing)
    : m_label(std::move(label)),
      m_fractions(count, 0.0f),
      m_finished(count, false),
      m_steps(std::make_shared<Steps>(app, spacing)) {}

JobProgress::~JobProgress() { end(); }

void JobProgress::end() { m_steps->end(); }

void JobProgress::begin() {
    std::lock_guard lock(m_mutex);
    if (m_fractions.empty()) return;
    m_shown_label = m_label(0);
    show_locked(m_last_pct);
}

void JobProgress::report(std::size_t index, float fraction) {
    std::lock_guard lock(m_mutex);
    if (index >= m_fractions.size()) return;
    m_fractions[index] = std::max(m_fractions[index], clamped_fraction(fraction));
    const std::uint32_t pct = percent_locked();
    if (pct > m_last_pct) show_locked(pct);
}

void JobProgress::finish(std::size_t index, bool converted) {
    std::lock_guard lock(m_mutex);
    if (index >= m_fractions.size()) return;
    m_fractions[index] = 1.0f;
    m_finished[index] = true;
    // A lone file's converter shows its own end; the result toast follows.
    if (converted && m_fractions.size() > 1 && percent_locked() > m_last_pct) show_locked(percent_locked());
    advance_label_locked();
}

std::uint32_t JobProgress::percent_locked() const {
    float done = 0.0f;
    for (float f : m_fractions) done += f;
    const float pct = std::round(done / float(m_fractions.size()) * 100.0f);
    if (!(pct > 0.0f)) return 0;
    return static_cast<std::uint32_t>(std::min(pct, 100.0f));
}

void JobProgress::show_locked(std::uint32_t pct) {
    m_last_pct = pct;
    m_steps->offer(m_shown_label, pct);
}

void JobProgress::advance_label_locked() {
    const std::size_t before = m_first_unfinished;
    while (m_first_unfinished < m_finished.size() && m_finished[m_first_unfinished]) ++m_first_unfinished;
    if (m_first_unfinished == before || m_first_unfinished >= m_finished.size()) return;
    m_shown_label = m_label(m_first_unfinished);
    show_locked(std::max(m_last_pct, percent_locked()));
}

}  // namespace corvalind
