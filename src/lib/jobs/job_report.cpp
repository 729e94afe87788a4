/*
 * Words the outcome of a batch and carries out what follows from it. compose_batch_message gets
 * the saved text from format_saved_one_message and passes it to compose_job_result, which joins it
 * with the failures and logs them. The finished text then goes to finish_job, which records the
 * statistics, starts the icon placement, registers the Show item and puts up the toast last.
 */
#include "lib/jobs/job_report.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/file_names.hpp"
#include "lib/failure/failure_text.hpp"
#include "lib/failure/log.hpp"
#include "lib/jobs/desktop_placement.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"
#include "lib/toast/toast_text.hpp"

namespace corvalind {

namespace {

constexpr std::uint64_t k_kib = 1024, k_mib = 1024 * 1024;

std::vector<std::string> as_texts(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const std::filesystem::path& p : paths) texts.push_back(p.string());
    return texts;
}

}  // namespace

std::string format_output_size(std::uint64_t bytes) {
    // Rounds down with a floor of one: 0 and 1,535 bytes both give "1 KB", and 1,048,575 bytes
    // give "1023 KB".
    if (bytes < k_mib) return std::to_string(std::max<std::uint64_t>(bytes / k_kib, 1)) + " KB";
    // Tenths of a MiB, rounded on the exact value: MiB are a power of two,
    // so the quotient has a finite decimal expansion.
    std::uint64_t tenths = bytes / k_mib * 10;
    // Multiplying only the part below one MiB by ten keeps the product small, where bytes * 10
    // could overflow. For 1,310,720 bytes, tenths starts at 10 and rest is 2,621,440, which adds 2
    // and leaves 524,288.
    const std::uint64_t rest = bytes % k_mib * 10;
    tenths += rest / k_mib;
    const std::uint64_t remainder = rest % k_mib;
    // A remainder of 524,288 is exactly half a tenth, so the even digit wins: 1.25 MiB stays at 12
    // tenths, "1.2 MB", while 1.75 MiB goes from 17 to 18, "1.8 MB". Since tenths is one whole
    // number, 19 rounding up carries to "2.0 MB".
    if (remainder * 2 > k_mib || (remainder * 2 == k_mib && tenths % 2 == 1)) ++tenths;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string format_saved_one_message(const std::filesystem::path& first_output, std::uint64_t count,
                                     const std::string& fallback) {
    if (count != 1) return fallback;
    const std::string name = file_name_or_default(first_output);
    struct stat st {};
    // The size is read from the disk now, so the output must already be written in full. A folder,
    // or a file that has since gone, gets the text without a size.
    if (::stat(first_output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::string size = format_output_size(std::uint64_t(st.st_size));
        return render_with_fitted_name(
            name,
            [&](std::string_view n) {
                return translate_with_params("saved.one_size", {{"name", n}, {"size", size}});
            },
            k_toast_show_link_units);
    }
    return render_with_fitted_name(
        name,
        [&](std::string_view n) {
            return translate_with_params("saved.one", {{"name", n}});
        },
        k_toast_show_link_units);
}

std::string compose_batch_message(const std::vector<std::filesystem::path>& outputs, const std::string& many_text,
                                  std::uint64_t skipped, const std::vector<std::string>& failures,
                                  std::string_view nothing_key) {
    // The empty check guards front().
    const std::string saved =
        outputs.empty() ? std::string() : format_saved_one_message(outputs.front(), outputs.size(), many_text);
    const std::string tail = skipped > 0 ? translate_with_params("tail.skipped", {{"n", std::to_string(skipped)}}) : "";
    return compose_job_result(saved, failures, translate_key(nothing_key), tail);
}

std::uint32_t register_output_for_show(const AppHandle& app, const std::filesystem::path& output) {
    // The lock is held until the function returns, so the registration happens entirely under it.
    auto s = app.state->lock();
    return register_item_path(*s, output.string());
}

std::string tool_progress_on_file(std::string_view tool, const std::filesystem::path& file) {
    const std::string noun = translate_tool_noun(tool);
    return render_with_fitted_name(file_name_or_default(file), [&](std::string_view name) {
        return translate_with_params("prog.file", {{"a", noun}, {"f", name}});
    });
}

// With three failures and nothing saved, the first becomes the text and is logged by its
// description, and the loop logs the other two. With something saved, all three are logged by the
// loop and the text gains a count of 3.
std::string compose_job_result(const std::string& saved, const std::vector<std::string>& failures,
                               std::string_view nothing, std::string_view tail) {
    std::string text = saved;
    std::size_t logged = 0;
    if (text.empty() && !failures.empty()) {
        text = describe_conversion_error(failures.front());  // logs it
        logged = 1;
    } else if (text.empty()) {
        text = nothing;
    }
    text += tail;
    // Tests saved and not text, which is filled in every case by now; a failure already used as
    // the main text gets no count beside it.
    if (!saved.empty() && !failures.empty())
        text += translate_with_params("tail.failed", {{"n", std::to_string(failures.size())}});
    for (std::size_t i = logged; i < failures.size(); ++i) append_log_line(failures[i]);
    return text;
}

void finish_job(const AppHandle& app, std::string_view family, std::string_view item,
                const std::vector<std::filesystem::path>& inputs, const std::vector<std::filesystem::path>& outputs,
                const std::optional<std::filesystem::path>& show, std::string message) {
    // A job that wrote nothing leaves the statistics untouched and sends no change event.
    if (!outputs.empty()) {
        record_usage_stats(family, item, as_texts(inputs), as_texts(outputs));
        emit_stats_changed(app);
    }
    start_desktop_icon_placement(app, outputs);
    std::optional<std::uint32_t> id;
    // Registered before the toast because the toast carries the id; the state lock is released
    // again by the time show_toast runs.
    if (show) id = register_output_for_show(app, *show);
    show_toast(app, ToastPayload{.id = id, .msg = std::move(message), .pct = std::nullopt, .work = false},
               ToastHide::AfterDelay);
}

}  // namespace corvalind
