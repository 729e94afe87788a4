#pragma once
// What every job says when it ends: the saved-file text with the output's
// size, the failures beside it, the item id behind the toast's Show link,
// and the statistics, events and desktop icons of what it wrote.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

// "1.0 MB" from 1,048,576 bytes up (one decimal, exact halves to the even
// digit), else whole KiB rounded down but at least "1 KB".
std::string format_output_size(std::uint64_t bytes);

// For one output, "Saved {name} · {size}" (or "Saved {name}" when it is no
// regular file whose size can be read); for any other count, `fallback`.
std::string format_saved_one_message(const std::filesystem::path& first_output, std::uint64_t count,
                                     const std::string& fallback);

// The result toast's text of a batch: the saved-one text for one output, `many_text` for more; with none, the
// first failure described (and so logged), else the text of `nothing_key`. The skipped and failed counts follow
// as tails, and every failure reaches the log once.
std::string compose_batch_message(const std::vector<std::filesystem::path>& outputs, const std::string& many_text,
                                  std::uint64_t skipped, const std::vector<std::string>& failures,
                                  std::string_view nothing_key);

// Registers the output under a new item id for the Show link (locks `S`).
std::uint32_t register_output_for_show(const AppHandle& app, const std::filesystem::path& output);

// A tool's progress on one file: `prog.file` with the tool's noun and the
// file's name fitted to the toast ("Trim clip.mp4").
std::string tool_progress_on_file(std::string_view tool, const std::filesystem::path& file);

// A batch's result text: `saved` (empty when nothing was written) with
// " · {n} failed" for the failure lines beside it; without it the first
// failure line described, else `nothing`; `tail` ends the text either way.
// Every failure line reaches the log once.
std::string compose_job_result(const std::string& saved, const std::vector<std::string>& failures,
                               std::string_view nothing, std::string_view tail = {});

// How a job ends: what it wrote is counted (family, `item`, every input),
// the pages hear `cv:stats`, desktop outputs get their icons at the drop
// point, `show` becomes the Show link, and the result toast says `message`.
void finish_job(const AppHandle& app, std::string_view family, std::string_view item,
                const std::vector<std::filesystem::path>& inputs, const std::vector<std::filesystem::path>& outputs,
                const std::optional<std::filesystem::path>& show, std::string message);

}  // namespace corvalind
