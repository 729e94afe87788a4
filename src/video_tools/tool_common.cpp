/*
 * Supplies the steps that the ffmpeg tools share: reading parameters, splitting file names,
 * formatting numbers for arguments, running ffmpeg and putting the result in place.
 * write_tool_output ties the output steps together: it reserves a free name, lets the caller fill
 * a private temporary file, and has finish_tool_output publish it or remove the reservation. A run
 * counts as successful only if ffmpeg succeeds and leaves a file with bytes in it. Failures travel
 * back as returned errors, which callers pass on.
 */
#include "video_tools/tool_common.hpp"

#include "base/numbers.hpp"
#include "base/output_files.hpp"
#include "base/refusals.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/ffmpeg_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> k_tag_keys{"title", "artist", "comment", "copyright"};

// ffmpeg's own error takes precedence; the file is looked at only after a run that reports
// success.
Status require_bytes(Status run, const fs::path& temp) {
    if (!run) return run;
    return require_written_output(temp);
}

}  // namespace

ToolOutputs single_output(Result<fs::path> written) {
    CV_TRY(written);
    return std::vector<fs::path>{std::move(*written)};
}

// Gives the value itself, from a JSON number or from a string that holds one, with white space
// trimmed. Other types count as absent. Sign, range and finiteness are left to the caller.
std::optional<double> has_number_param(const nlohmann::json& params, std::string_view key) {
    if (!params.is_object()) return std::nullopt;
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) return parse_floating_point(trim_white(it->get_ref<const std::string&>()));
    return std::nullopt;
}

Result<std::vector<std::string>> build_tag_metadata_args(const nlohmann::json& params) {
    std::vector<std::string> args;
    if (params.is_object()) {
        auto fields = params.find("fields");
        // An object under "fields" replaces the top level entirely: with {"fields": {"title":
        // "A"}, "artist": "B"} only the title is used.
        const nlohmann::json& source = (fields != params.end() && fields->is_object()) ? *fields : params;
        for (std::string_view key : k_tag_keys) {
            auto it = source.find(key);
            // An empty string is not skipped: it yields "title=", with which ffmpeg clears the
            // field.
            if (it == source.end() || !it->is_string()) continue;
            args.emplace_back("-metadata");
            args.push_back(std::string(key) + "=" + it->get_ref<const std::string&>());
        }
    }
    if (args.empty()) return error(refusal_text(k_refuse_tag_fields));
    return args;
}

ToolNameParts tool_name_parts(const fs::path& input) {
    const std::string name = input.filename().native();
    if (name.empty() || name == "." || name == "..") return {"output", ""};
    // Only the last dot separates, so "a.tar.gz" gives "a.tar" and "gz". A leading dot does not
    // count: ".notes" is all stem and has no extension.
    const std::size_t dot = name.rfind('.');
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    std::string extension = (dot == std::string::npos || dot == 0) ? "" : ascii_lower(name.substr(dot + 1));
    // The stem goes into the output's name, so one that is not valid UTF-8 is replaced as a whole;
    // such an extension is treated as missing.
    if (!is_valid_utf8(stem)) stem = "output";
    if (!is_valid_utf8(extension)) extension.clear();
    return {std::move(stem), std::move(extension)};
}

Result<ToolStart> start_tool_run(const std::vector<fs::path>& files) {
    if (files.empty()) return error("no input file");
    auto ffmpeg = CV_TRY(locate_ffmpeg());
    return ToolStart{std::move(ffmpeg), tool_name_parts(files.front())};
}

std::string format_seconds(double seconds) { return format_fixed(seconds, 3); }

std::string format_clip_length(double seconds) { return format_fixed(seconds, 1); }

// Expects start < end from the caller. In a file of 60 seconds, 10 to 90 becomes 10 to 60 and a
// start at 60 is refused; with an unknown length the range passes unchanged.
Result<TrimRange> fit_trim_range(double start, double end, std::optional<double> duration) {
    if (!duration) return TrimRange{start, end};
    if (start >= *duration) return error(refusal_text(k_refuse_trim_start, {{"d", format_clip_length(*duration)}}));
    return TrimRange{start, std::min(end, *duration)};
}

// 6,000,000 bytes over 300 s are 160 kbps, counting everything in the file and not just the sound.
// The floor of 0.1 s avoids a division by zero.
double source_kbps(std::uintmax_t bytes, double duration) { return double(bytes) * 8 / std::max(duration, 0.1) / 1000; }

std::optional<std::uintmax_t> source_bytes(const fs::path& source) {
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    if (ec) return std::nullopt;
    return size;
}

// An equal size is refused too. If either size cannot be read there is nothing to compare, and the
// output passes.
Status require_smaller_output(const fs::path& output, const fs::path& source) {
    const auto written = source_bytes(output), original = source_bytes(source);
    if (written && original && *written >= *original) return error(refusal_text(k_refuse_not_smaller));
    return {};
}

std::string format_kbps(double kbps) { return format_fixed(std::round(kbps), 0) + "k"; }

Result<fs::path> tool_output_temp_path(const fs::path& reserved) { return private_partial_path(reserved); }

// Naming the muxer keeps the format independent of the temporary file's name. The path must come
// last, since ffmpeg applies options to the output that follows them.
std::vector<std::string> with_output(std::vector<std::string> args, std::string_view muxer, const fs::path& temp) {
    args.emplace_back("-f");
    args.emplace_back(muxer);
    args.push_back(ffmpeg_path_arg(temp));
    return args;
}

// A missing file and an empty one get the same refusal.
Status require_written_output(const fs::path& temp) {
    std::error_code ec;
    const auto size = fs::file_size(temp, ec);
    if (ec || size == 0) return error(refusal_text(k_refuse_ffmpeg_empty));
    return {};
}

// `temp` must be the output path already present in `args`, because the check for written bytes
// looks there.
Status run_tool_quiet(const fs::path& ffmpeg, const std::vector<std::string>& args, const fs::path& temp) {
    const auto writeback = follow_ffmpeg_output(args, temp);
    return require_bytes(run_ffmpeg_quiet(ffmpeg, args), temp);
}

Status run_tool_with_progress(const fs::path& ffmpeg, const std::vector<std::string>& args, const fs::path& temp,
                              const ProgressCallback& progress) {
    const auto writeback = follow_ffmpeg_output(args, temp);
    return require_bytes(run_ffmpeg_with_progress(ffmpeg, args, progress), temp);
}

// Later attempts run only after the earlier ones have failed. The last failure is returned, and
// the initial error stands only when the list is empty.
Status run_first_success(const std::vector<std::function<Status()>>& tries) {
    Status last = error("ffmpeg failed");
    for (const auto& attempt : tries) {
        last = attempt();
        if (last) return last;
    }
    return last;
}

Result<fs::path> finish_tool_output(const fs::path& reserved, Status filled) {
    // Publishing replaces the status, so a failure to publish takes the same clean-up path as a
    // failure to fill.
    if (filled) filled = publish_partial_output(reserved);
    if (!filled) {
        discard_reserved_output(reserved);
        return std::move(filled).take_error();
    }
    return reserved;
}

Result<fs::path> write_tool_output(const fs::path& folder, std::string_view name, std::string_view extension,
                                   const FillToolOutput& fill) {
    auto reserved = reserve_free_output_path(folder, name, extension);
    // Nothing is reserved yet, so this error is returned directly; from here on failures go
    // through finish_tool_output to release the name.
    if (!reserved) return reserved;
    auto temp = tool_output_temp_path(*reserved);
    if (!temp) return finish_tool_output(*reserved, std::move(temp).take_error());
    return finish_tool_output(*reserved, fill(*temp));
}

}  // namespace corvalind
