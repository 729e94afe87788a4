/*
 * Runs one wheel action on the dropped paths and turns its outcome into at most one toast.
 * run_file_action_thread words the items, run_file_action finds the label in k_actions and calls
 * that row's function with an ActionContext, and the string that comes back is the message. Errors
 * return along the same path and are logged and worded only in the thread body, so the action
 * functions call neither the log nor the toast themselves.
 */
#include "lib/jobs/file_action_job.hpp"

#include <sys/stat.h>

#include <array>

#include "base/file_names.hpp"
#include "base/utf8.hpp"
#include "lib/actions/file_transfer.hpp"
#include "lib/actions/reveal.hpp"
#include "lib/failure/log.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/toast/toast.hpp"
#include "platform/clipboard.hpp"
#include "platform/folder_picker.hpp"
#include "platform/terminal.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

using Paths = std::vector<fs::path>;

// Holds only references and a view, so it must not outlive the run_file_action call that builds
// it; run_file_action_thread owns the paths and the items text meanwhile.
struct ActionContext {
    const AppHandle& app;
    const Paths& paths;  // never empty
    std::string_view items;
};

// A folder stands for itself; a file (or anything else) for the folder it
// lies in; "." when the path names no folder.
fs::path folder_of_item(const fs::path& path) {
    // stat follows symbolic links, so a link to a folder counts as that folder. A path that can't
    // be examined falls through to its parent folder instead of failing.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    return output_folder_of(path);
}

// Quotes are added only when the path holds a space: /a/b c is wrapped in double quotes, /a/b
// stays bare. Linux file names may hold any bytes, so the lossy decoding is what keeps the text
// valid UTF-8.
std::string path_text_for_clipboard(const fs::path& path) {
    std::string text = decode_utf8_lossy(path.native());
    if (text.find(' ') != std::string::npos) text = "\"" + text + "\"";
    return text;
}

Result<std::string> copy_files(const ActionContext& c) {
    if (!c.app.platform.clipboard) return error("no clipboard is available");
    CV_TRY(c.app.platform.clipboard->set_files(c.paths));
    return translate_with_params("act.copied", {{"items", c.items}});
}

Result<std::string> copy_paths(const ActionContext& c) {
    if (!c.app.platform.clipboard) return error("no clipboard is available");
    std::string text;
    // The separator goes before each path but the first, so a single path carries no line end and
    // several have none after the last.
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
        if (i > 0) text += '\n';  // the platform's line end
        text += path_text_for_clipboard(c.paths[i]);
    }
    CV_TRY(c.app.platform.clipboard->set_text(text));
    if (c.paths.size() == 1) return std::string(translate_key("act.copied_path"));
    return translate_with_params("act.copied_paths", {{"n", std::to_string(c.paths.size())}});
}

Result<std::string> open_terminal(const ActionContext& c) {
    if (!c.app.platform.terminal) return error("no terminal is available");
    // Only the first dropped path decides the folder, even when the items come from different
    // places.
    Status opened = c.app.platform.terminal->open_terminal(folder_of_item(c.paths.front()));
    // This test must come before CV_TRY, which would return the platform's raw error in place of
    // the translated one.
    if (!opened && opened.error() == platform::k_no_terminal_program)
        return error(std::string(translate_key("act.no_terminal")));
    CV_TRY(opened);
    return std::string();
}

Result<std::string> show_first(const ActionContext& c) {
    CV_TRY(reveal_in_explorer(c.app, c.paths.front()));
    return std::string();
}

// Carries catalogue keys, not texts; they are translated where they are used, the done text only
// after the last item went through.
struct TransferTexts {
    std::string_view title_key;
    std::string_view done_key;
};

// Shared body of move_to and copy_to. The picker opens at the first item's folder, and cancelling
// it counts as success with an empty message, so no error is logged.
Result<std::string> transfer_into_picked_folder(const ActionContext& c, TransferKind kind, TransferTexts texts) {
    if (!c.app.platform.folder_picker) return error("no folder picker is available");
    const auto picked =
        c.app.platform.folder_picker->pick_folder(translate_key(texts.title_key), folder_of_item(c.paths.front()));
    if (!picked) return std::string();  // cancelled: nothing done, nothing shown
    // Resolved once before the loop, so an unusable folder fails before any item is touched and
    // all items go to the same place.
    auto folder = CV_TRY(canonical_folder(*picked));
    // The first failing item ends the action; those before it stay done.
    for (const fs::path& source : c.paths) CV_TRY(transfer_item(source, folder, kind));
    // The root folder has an empty filename, so picking "/" gives the place "folder"; so does a
    // name that is not UTF-8, which would otherwise put broken bytes into the message.
    const std::string name = folder.filename().native();
    const std::string place = !name.empty() && is_valid_utf8(name) ? name : "folder";
    return translate_with_params(texts.done_key, {{"items", c.items}, {"place", place}});
}

Result<std::string> move_to(const ActionContext& c) {
    return transfer_into_picked_folder(c, TransferKind::Move, {"act.move_title", "act.moved_to"});
}

Result<std::string> copy_to(const ActionContext& c) {
    return transfer_into_picked_folder(c, TransferKind::Copy, {"act.copy_title", "act.copied_to"});
}

struct ActionRow {
    std::string_view label;
    Result<std::string> (*run)(const ActionContext&);
};

// Labels are matched exactly, letter case included, so a row's text must equal the label the
// request carries.
constexpr std::array k_actions{
    ActionRow{"Show", &show_first},        ActionRow{"Copy", &copy_files}, ActionRow{"Copy path", &copy_paths},
    ActionRow{"Terminal", &open_terminal}, ActionRow{"Move to", &move_to}, ActionRow{"Copy to", &copy_to},
};

void show_result_toast(const AppHandle& app, std::string message) {
    show_toast(app, ToastPayload{.id = std::nullopt, .msg = std::move(message), .pct = std::nullopt, .work = false},
               ToastHide::AfterDelay);
}

}  // namespace

// Runs before run_file_action checks for an empty list, so it must cope with one: no paths take
// the count branch and front() is never reached.
std::string file_action_items_text(const Paths& paths) {
    if (paths.size() == 1) return file_name_or_default(paths.front());
    return translate_with_params("items.n", {{"n", std::to_string(paths.size())}});
}

Result<std::string> run_file_action(const AppHandle& app, std::string_view label, const Paths& paths,
                                    std::string_view items) {
    // This keeps the promise of ActionContext that paths is never empty; the actions call front()
    // without checking.
    if (paths.empty()) return std::string();
    for (const ActionRow& row : k_actions)
        if (row.label == label) return row.run(ActionContext{app, paths, items});
    return error("unknown action");
}

// Takes the request by value, so the paths and label that the action sees by reference stay alive
// until it ends.
void run_file_action_thread(FileActionRequest request) {
    const std::string items = file_action_items_text(request.paths);
    Result<std::string> outcome = run_file_action(request.app, request.label, request.paths, items);
    if (!outcome) {
        append_log_line(request.label + ": " + outcome.error());
        show_result_toast(request.app, translate_with_params("err.couldnt", {{"a", translate_tool_verb(request.label)},
                                                                             {"e", outcome.error()}}));
        return;
    }
    if (!outcome->empty()) show_result_toast(request.app, std::move(*outcome));
}

}  // namespace corvalind
