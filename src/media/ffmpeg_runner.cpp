/*
 * Finds the ffmpeg program, runs it as a child process and turns what it prints into progress,
 * captured bytes or one error text. The watched run splits both pipes into lines while they drain:
 * standard output moves the progress meter, error lines set the duration, feed the input watch and
 * are searched for a deciding message. The quiet run builds on the captured run and sorts the
 * error text into lines only afterwards. Both judge the outcome in one order: a write failure,
 * then exit code 0 as success, then a refused input, then the last non-blank error line.
 */
#include "media/ffmpeg_runner.hpp"

#include "base/resources_dir.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "media/ffmpeg_text.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

namespace corvalind {
namespace {

constexpr std::size_t k_kept_error_lines = 40;
constexpr std::string_view k_progress_key = "out_time_us=";

constexpr std::string_view k_input_protocols = "file,pipe";

// Error lines by which ffmpeg says its output did not reach the disk. ffmpeg
// 5.1 still exits 0 after most of them, with a cut file behind.
constexpr std::string_view k_write_failure_markers[] = {
    "no space left on device", "disk quota exceeded", "file too large",
    "error writing trailer",   "error closing file",  "av_interleaved_write_frame()",
};
constexpr std::string_view k_refused_input_marker = "format not on whitelist";

std::vector<std::string> with_leading(std::initializer_list<std::string_view> lead,
                                      const std::vector<std::string>& args) {
    std::vector<std::string> all(lead.begin(), lead.end());
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Only the line's letters are lowered, so a marker must itself be in lower case: "No space left on
// device" is found, while a marker with a capital would never match.
bool contains_marker(std::string_view line, std::string_view marker) {
    auto it = std::search(line.begin(), line.end(), marker.begin(), marker.end(),
                          [](char a, char b) { return ascii_lower(a) == b; });
    return it != line.end();
}

// The error line that decides a run whatever its exit code: the first one
// saying the output could not be written (the one naming the cause wins), or
// the refusal of an input format.
class DecisiveLine {
public:
    void see(std::string_view line) {
        // A held line that names a cause is final. One that does not can still give way: "Error
        // writing trailer" is replaced by a later "No space left on device", but not by a later
        // "Error closing file".
        if (!m_write_failure || !names_cause(*m_write_failure)) {
            for (std::string_view marker : k_write_failure_markers) {
                if (!contains_marker(line, marker)) continue;
                if (!m_write_failure || names_cause(line)) m_write_failure = std::string(trim_white(line));
                break;
            }
        }
        if (!m_refusal && contains_marker(line, k_refused_input_marker)) m_refusal = std::string(trim_white(line));
    }
    const std::optional<std::string>& write_failure() const { return m_write_failure; }
    const std::optional<std::string>& refusal() const { return m_refusal; }

private:
    // Relies on the order of k_write_failure_markers: its first three entries must stay the
    // causes, the rest only symptoms.
    static bool names_cause(std::string_view line) {
        const std::string_view causes[] = {k_write_failure_markers[0], k_write_failure_markers[1],
                                           k_write_failure_markers[2]};
        for (std::string_view cause : causes)
            if (contains_marker(line, cause)) return true;
        return false;
    }
    std::optional<std::string> m_write_failure;
    std::optional<std::string> m_refusal;
};

Error start_failed(const std::string& why) { return error("ffmpeg start failed: " + why); }

// Turns out_time_us lines into throttled fractions of the clip's duration.
class ProgressMeter {
public:
    explicit ProgressMeter(const ProgressCallback& cb) : m_cb(cb) {}

    // The first readable duration stays, so with several inputs the progress is measured against
    // the first one that states its length.
    void set_duration_once(double d) {
        if (!m_duration) m_duration = d;
    }

    // With a duration of 30 s, "out_time_us=15000000" gives 15 / 30 = 0.5. Lines that come before
    // a duration is known report nothing.
    void on_line(std::string_view line) {
        if (!line.starts_with(k_progress_key)) return;
        auto micros = parse_floating_point(trim_white(line.substr(k_progress_key.size())));
        if (!micros || !m_duration) return;
        // NaN-ignoring maximum, so that an unreadable length counts as 0.001 s.
        double d = std::isnan(*m_duration) ? 0.001 : std::max(*m_duration, 0.001);
        double f = *micros / 1'000'000.0 / d;
        if (std::isnan(f)) return;
        auto frac = float(std::clamp(f, 0.0, 1.0));
        // m_last starts at -1, so a first fraction of 0.0 is already a large enough step. After
        // 0.50, a 0.505 is held back and 0.52 goes out; a fraction that falls back is dropped too.
        if (frac - m_last >= 0.01f) {
            report(frac);
            m_last = frac;
        }
    }

    // Skips the step check, so the closing 1.0 goes out even when the last reported fraction was
    // less than 0.01 below it.
    void report(float f) {
        if (m_cb) m_cb(f);
    }

private:
    // Held by reference: the callback must outlive the meter.
    const ProgressCallback& m_cb;
    std::optional<double> m_duration;
    float m_last = -1.0f;
};

// Collects the error lines that describe the inputs and, at the first line
// that turns to the output, asks whether the run goes on.
class InputWatch {
public:
    explicit InputWatch(const InputsDescribed& on_inputs) : m_on_inputs(on_inputs) {}

    // Whether the run stops at this line.
    bool stops_at(std::string_view line) {
        // Without a callback nothing is collected and no line stops the run. With one, the
        // question is put once, and later lines pass straight through.
        if (!m_on_inputs || m_asked) return false;
        if (!line.starts_with("Output #") && !line.starts_with("Stream mapping:")) {
            m_description.append(line).push_back('\n');
            return false;
        }
        m_asked = true;
        // The callback runs on the thread that drains the pipes, so neither pipe is read until it
        // answers.
        m_stopped = !m_on_inputs(m_description);
        return m_stopped;
    }
    // Remembered for the time after the wait, when the killed child's exit code alone would not
    // tell this stop from an ordinary failure.
    bool stopped() const { return m_stopped; }

private:
    const InputsDescribed& m_on_inputs;
    std::string m_description;
    bool m_asked = false;
    bool m_stopped = false;
};

// Seconds of an "out_time_us=…" progress line.
std::optional<double> out_time_seconds(std::string_view line) {
    if (!line.starts_with(k_progress_key)) return std::nullopt;
    auto micros = parse_floating_point(trim_white(line.substr(k_progress_key.size())));
    if (!micros || !std::isfinite(*micros)) return std::nullopt;
    return *micros / 1'000'000.0;
}

// Walks back from the newest line. Trimming decides what counts as blank, but the line itself is
// returned trimmed only on request; the fallback serves an empty or all-blank list.
std::string last_non_blank(const auto& lines, std::string fallback, bool trimmed) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view t = trim_white(*it);
        if (!t.empty()) return trimmed ? std::string(t) : std::string(*it);
    }
    return fallback;
}

}  // namespace

Result<std::filesystem::path> locate_ffmpeg_from(const char* env_value, const std::filesystem::path& resources) {
    std::filesystem::path candidate;
    if (env_value && is_valid_utf8(env_value))
        candidate = env_value;
    else
        candidate = resources / "ffmpeg";
    struct stat st {};
    if (candidate.empty() || ::stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return error(std::string(k_ffmpeg_missing_text));
    return candidate;
}

Result<std::filesystem::path> locate_ffmpeg() {
    return locate_ffmpeg_from(std::getenv("CORVALIND_FFMPEG"), resources_dir());
}

// For example, "-f concat -i list.txt -i a.mp4 out.mp4" gets the protocol list before both inputs,
// but the format list only before the second.
std::vector<std::string> guard_ffmpeg_inputs(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    out.reserve(args.size() + 8);
    bool format_chosen = false;  // a "-f" among this input's own options
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-f") format_chosen = true;
        // A closing "-i" without a value is passed on as it stands, which also keeps args[++i]
        // below within range.
        if (args[i] != "-i" || i + 1 == args.size()) {
            out.push_back(args[i]);
            continue;
        }
        // ffmpeg applies options to the next file named, so the lists must stand before "-i", not
        // after it.
        out.insert(out.end(), {"-protocol_whitelist", std::string(k_input_protocols)});
        if (!format_chosen) out.insert(out.end(), {"-format_whitelist", std::string(k_ffmpeg_input_formats)});
        out.push_back(args[i]);
        // The file name is taken along with its "-i", so it is never itself examined as an option.
        out.push_back(args[++i]);
        format_chosen = false;
    }
    return out;
}

std::string ffmpeg_path_arg(const std::filesystem::path& file) {
    std::error_code ec;
    // If no absolute path can be formed, the path goes out as given, still behind "file:".
    std::filesystem::path abs = std::filesystem::absolute(file, ec);
    return "file:" + (ec ? file : abs).string();
}

std::unique_ptr<GrowingFileWriteback> follow_ffmpeg_output(const std::vector<std::string>& args,
                                                           const std::filesystem::path& output) {
    // Writing the bound as i + 1 keeps an empty list from wrapping round and ensures that a value
    // follows. The search inside the value also finds faststart among joined flags, as in
    // "+faststart+frag_keyframe".
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-movflags" && args[i + 1].find("faststart") != std::string::npos) return nullptr;
    return std::make_unique<GrowingFileWriteback>(output);
}

// "Duration: 00:01:02.50, start: 0.0" is cut at the comma and split into 00, 01 and 02.50, giving
// 0 * 3600 + 1 * 60 + 2.5 = 62.5. "N/A" yields a single piece and so no value.
std::optional<double> parse_ffmpeg_duration_line(std::string_view line) {
    constexpr std::string_view k_marker = "Duration:";
    std::size_t at = line.find(k_marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + k_marker.size());
    rest = trim_white(rest.substr(0, rest.find(',')));
    // The first three ":"-separated pieces; further pieces are ignored.
    std::string_view pieces[3];
    std::size_t count = 0;
    for (bool more = true; more && count < 3;) {
        std::size_t colon = rest.find(':');
        pieces[count++] = rest.substr(0, colon);
        more = colon != std::string_view::npos;
        if (more) rest.remove_prefix(colon + 1);
    }
    if (count < 3) return std::nullopt;
    double parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = parse_floating_point(pieces[i]);
        if (!value) return std::nullopt;
        parts[i] = *value;
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

Result<FfmpegCapture> run_ffmpeg_captured(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                          ChildOutput out, std::optional<Deadline> deadline) {
    auto child = ChildProcess::start(ffmpeg, guard_ffmpeg_inputs(args), out, ChildOutput::pipe);
    if (!child) return start_failed(child.error());
    FfmpegCapture cap;
    DrainOutcome drained = child->drain([&](std::string_view c) { cap.out.append(c); },
                                        [&](std::string_view c) { cap.err.append(c); }, deadline);
    // Returning without a wait is enough here, because the child's destructor reaps it.
    if (drained.timed_out) return error("ffmpeg timed out");
    // A read error here would leave cap.out cut short, so it fails the run. One on standard error
    // costs only message text and is not checked.
    if (drained.stdout_errno != 0) return error(os_error_text(drained.stdout_errno));
    auto code = CV_TRY(child->wait());
    // A non-zero exit is still a successful capture; the callers judge the code.
    cap.exit_code = code;
    return cap;
}

Result<std::optional<double>> run_ffmpeg_watched(const std::filesystem::path& ffmpeg,
                                                 const std::vector<std::string>& args, const ProgressCallback& progress,
                                                 const InputsDescribed& on_inputs) {
    auto child = ChildProcess::start(
        ffmpeg,
        with_leading({"-hide_banner", "-nostdin", "-y", "-loglevel", "info", "-nostats", "-progress", "pipe:1"},
                     guard_ffmpeg_inputs(args)),
        ChildOutput::pipe, ChildOutput::pipe);
    if (!child) return start_failed(child.error());

    ProgressMeter meter(progress);
    std::deque<std::string> kept;
    DecisiveLine decisive;
    LineSplitter out_lines, err_lines;
    InputWatch watch(on_inputs);
    std::optional<double> written;
    auto on_err_line = [&](std::string line) {
        if (auto d = parse_ffmpeg_duration_line(line)) meter.set_duration_once(*d);
        // The kill does not end the drain, which reads on until both pipes close. The line is
        // still recorded below.
        if (watch.stops_at(line)) child->kill();
        decisive.see(line);
        // The line is moved away here, so everything that reads it must come before.
        kept.push_back(std::move(line));
        if (kept.size() > k_kept_error_lines) kept.pop_front();
    };
    auto on_out_line = [&](const std::string& line) {
        meter.on_line(line);
        // An unreadable time leaves the last good one in place.
        if (auto seconds = out_time_seconds(line)) written = seconds;
    };
    // Each pipe has its own splitter, since chunks of the two may alternate in the middle of a
    // line. No deadline is given, so a long encode may take its time.
    child->drain([&](std::string_view c) { out_lines.feed(c, on_out_line); },
                 [&](std::string_view c) { err_lines.feed(c, on_err_line); });
    // Hands over last lines without a line end. This comes before the wait because such an error
    // line can still put the question to on_inputs and kill the child.
    out_lines.finish(on_out_line);
    err_lines.finish(on_err_line);

    auto code = CV_TRY(child->wait());
    // Tested first, so that a stop the caller asked for is not reported as some error line ffmpeg
    // printed.
    if (watch.stopped()) return error(std::string(k_ffmpeg_stopped_text));
    if (decisive.write_failure()) return error(*decisive.write_failure());
    if (code == 0) {
        meter.report(1.0f);
        return written;
    }
    if (decisive.refusal()) return error(*decisive.refusal());
    return error(last_non_blank(kept, "ffmpeg failed", false));
}

Status run_ffmpeg_with_progress(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                const ProgressCallback& progress) {
    // The empty callback switches the input watch off, and the position reached is dropped.
    CV_TRY(run_ffmpeg_watched(ffmpeg, args, progress, {}));
    return {};
}

Status run_ffmpeg_quiet(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args) {
    // The arguments go in unguarded because run_ffmpeg_captured adds the whitelists; guarding here
    // as well would add them twice.
    auto cap = CV_TRY(run_ffmpeg_captured(
        ffmpeg, with_leading({"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-nostats"}, args),
        ChildOutput::discard));
    std::vector<std::string> lines;
    DecisiveLine decisive;
    LineSplitter splitter;
    auto keep = [&](std::string line) {
        decisive.see(line);
        lines.push_back(std::move(line));
    };
    splitter.feed(cap.err, keep);
    splitter.finish(keep);
    // Comes before the exit code, as ffmpeg can report a failed write and still exit with 0.
    if (decisive.write_failure()) return error(*decisive.write_failure());
    if (cap.exit_code == 0) return {};
    if (decisive.refusal()) return error(*decisive.refusal());
    return error(last_non_blank(lines, "ffmpeg failed", true));
}

}  // namespace corvalind
