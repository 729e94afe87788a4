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

}  // namespace

JobProgress::JobProgress(const AppHandle& app, std::size_t count, std::function<std::string(std::size_t)> label)
    : m_app(app), m_label(std::move(label)), m_fractions(count, 0.0f), m_finished(count, false) {}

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
    show_toast(m_app, ToastPayload{.id = std::nullopt, .msg = m_shown_label, .pct = pct, .work = true},
               ToastHide::Stay);
}

void JobProgress::advance_label_locked() {
    const std::size_t before = m_first_unfinished;
    while (m_first_unfinished < m_finished.size() && m_finished[m_first_unfinished]) ++m_first_unfinished;
    if (m_first_unfinished == before || m_first_unfinished >= m_finished.size()) return;
    m_shown_label = m_label(m_first_unfinished);
    show_locked(std::max(m_last_pct, percent_locked()));
}

}  // namespace corvalind
