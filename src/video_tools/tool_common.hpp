#pragma once
// What the video and audio tools share: their result, the reading of tool
// parameters, the name parts of the input, the tag arguments, number
// formats, and the steps that bring one ffmpeg output into place (reserve a
// free name, let ffmpeg write a temporary sibling, move it over the
// placeholder; after any failure neither remains).

#include "base/progress.hpp"
#include "base/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

// The new files of a tool run (one; two for Split At, part 1 first), or an
// English error text.
using ToolOutputs = Result<std::vector<std::filesystem::path>>;

// One written file as the tool's result, or its failure.
ToolOutputs single_output(Result<std::filesystem::path> written);

// A JSON number, or a text that parses as one once trimmed ("2.5", " 7 ");
// anything else, or params that are not an object, is missing.
std::optional<double> has_number_param(const nlohmann::json& params, std::string_view key);

// "-metadata" "key=value" for title, artist, comment and copyright, in that
// order, read from params["fields"] when that is an object, else from params
// itself; only text values count (an empty text too). ffmpeg writes each as
// the container's own tag (copyright: ID3 TCOP, MP4 cprt, a Vorbis COPYRIGHT
// comment…). Nothing to write fails with "Edit Tags needs fields
// (title/artist/comment)".
Result<std::vector<std::string>> build_tag_metadata_args(const nlohmann::json& params);

// The stem and the ASCII-lower-cased extension of the input's file name. No
// extension when the name has no "." or only a leading one; the stem is
// "output" when the path has no file name or the stem is not valid UTF-8.
struct ToolNameParts {
    std::string stem;
    std::string extension;
};
ToolNameParts tool_name_parts(const std::filesystem::path& input);

// The runners' first steps, in their order: no path fails with "no input
// file" (even without ffmpeg), then ffmpeg is located, then the first
// path's name parts are taken.
struct ToolStart {
    std::filesystem::path ffmpeg;
    ToolNameParts name;
};
Result<ToolStart> start_tool_run(const std::vector<std::filesystem::path>& files);

// Seconds with exactly three decimals: 12.5 gives "12.500".
std::string format_seconds(double seconds);

// A clip's length as the refusals name it, one decimal: 12.34 gives "12.3".
std::string format_clip_length(double seconds);

// Trim's kept range against the clip's probed length: a start at or past
// the end is refused ("Trim needs a start inside the {d}s clip"), an end past
// it is brought back to it; an unknown length leaves the range as asked.
struct TrimRange {
    double start;
    double end;
};
Result<TrimRange> fit_trim_range(double start, double end, std::optional<double> duration);

// A compress never writes more than its source: its rate is held below the
// source's own (its bytes over its length, in kbps) by this share, and its
// output is checked once written.
inline constexpr double k_compress_share_of_source = 0.9;
double source_kbps(std::uintmax_t bytes, double duration);

// The size of `source`, when it can be read.
std::optional<std::uintmax_t> source_bytes(const std::filesystem::path& source);

// Success when `output` is smaller than `source`; else the refusal "Compress
// can't make it any smaller".
Status require_smaller_output(const std::filesystem::path& output, const std::filesystem::path& source);

// A whole number of kilobits per second: 3205.33 gives "3205k".
std::string format_kbps(double kbps);

// Where ffmpeg writes the output that will replace the reserved name: inside
// a private folder beside it, so that no link planted at a guessable name
// can redirect ffmpeg's write. Every tool asks here.
Result<std::filesystem::path> tool_output_temp_path(const std::filesystem::path& reserved);

// `args` followed by "-f", the muxer and the temporary path.
std::vector<std::string> with_output(std::vector<std::string> args, std::string_view muxer,
                                     const std::filesystem::path& temp);

// Fails with "ffmpeg wrote an empty output" when `temp` is missing or empty.
Status require_written_output(const std::filesystem::path& temp);

// One ffmpeg run that must leave bytes in `temp`: an exit code 0 with an
// empty or missing output fails with "ffmpeg wrote an empty output".
Status run_tool_quiet(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                      const std::filesystem::path& temp);
Status run_tool_with_progress(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                              const std::filesystem::path& temp, const ProgressCallback& progress);

// Runs `tries` in order until one succeeds; the last failure's text wins,
// "ffmpeg failed" when there is no try at all.
Status run_first_success(const std::vector<std::function<Status()>>& tries);

// The common output steps: reserves folder/"name.ext", lets `fill` write the
// temporary path, then moves it over the placeholder. On any failure the
// temporary file and the placeholder are removed and the text returned.
using FillToolOutput = std::function<Status(const std::filesystem::path& temp)>;
Result<std::filesystem::path> write_tool_output(const std::filesystem::path& folder, std::string_view name,
                                                std::string_view extension, const FillToolOutput& fill);

// The last steps for a name reserved earlier (audio Compress reserves before
// its probe): publishes after a successful fill, else discards.
Result<std::filesystem::path> finish_tool_output(const std::filesystem::path& reserved, Status filled);

// The row of a runner table that answers `tool` (its exact label); null
// for a label no row answers.
template <class Row, std::size_t N>
const Row* find_runner_row(const std::array<Row, N>& rows, std::string_view tool) {
    for (const Row& row : rows)
        if (row.name == tool) return &row;
    return nullptr;
}

}  // namespace corvalind
