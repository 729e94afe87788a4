/*
 * Puts files or text on the desktop clipboard in forms that other programs can paste. Both setters
 * prepare the full texts in one Contents, and offer() hands it to GTK on the main thread. GTK then
 * calls serve_contents for each paste, with the number of the form wanted, and free_contents once
 * the contents are replaced. Nothing is worked out at paste time, so later changes to the caller's
 * paths or text have no effect.
 */
#include "platform/linux/clipboard.hpp"

#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <string>

#include "base/file_uris.hpp"
#include "platform/linux/main_thread.hpp"

namespace corvalind::linux_platform {

namespace {

// GTK hands these numbers back as `info` in serve_contents, so the target table and the switch
// there must agree on them.
enum TargetInfo : guint { k_copied_files = 1, k_uri_list, k_utf8_text };

// What the clipboard serves until another owner takes it; freed by GTK's clear callback.
struct Contents {
    std::string copied_files;
    std::string uri_list;
    std::string text;
};

// The 8 is the bits per unit, meaning plain bytes. GTK copies them, and the type answered is the
// target that was asked for.
void serve_bytes(GtkSelectionData* selection, const std::string& bytes) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), gint(bytes.size()));
}

void serve_contents(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto* contents = static_cast<const Contents*>(data);
    switch (info) {
        case k_copied_files:
            serve_bytes(selection, contents->copied_files);
            break;
        case k_uri_list:
            serve_bytes(selection, contents->uri_list);
            break;
        // All three text targets end here. GTK converts the UTF-8 text to the encoding of the
        // target asked for, which for STRING is Latin-1.
        default:
            gtk_selection_data_set_text(selection, contents->text.data(), gint(contents->text.size()));
            break;
    }
}

void free_contents(GtkClipboard*, gpointer data) { delete static_cast<Contents*>(data); }

constexpr std::array k_file_targets{
    GtkTargetEntry{const_cast<gchar*>("x-special/gnome-copied-files"), 0, k_copied_files},
    GtkTargetEntry{const_cast<gchar*>("text/uri-list"), 0, k_uri_list},
    GtkTargetEntry{const_cast<gchar*>("UTF8_STRING"), 0, k_utf8_text},
    GtkTargetEntry{const_cast<gchar*>("text/plain;charset=utf-8"), 0, k_utf8_text},
    GtkTargetEntry{const_cast<gchar*>("STRING"), 0, k_utf8_text},
};
// set_text skips this many entries: of the five, it offers the 5 - 2 = 3 from UTF8_STRING on. A
// new file target belongs before them, with this number raised to match.
constexpr std::size_t k_text_targets_from = 2;  // the text targets close the list

Status offer(platform::Shell& shell, std::unique_ptr<Contents> contents, const GtkTargetEntry* targets, guint count) {
    // Capturing by reference holds only because the caller waits here until the main thread has
    // run this.
    return on_main(shell, [&]() -> Status {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        // On success GTK owns the contents and frees them once another owner takes the clipboard.
        if (!gtk_clipboard_set_with_data(clipboard, targets, count, serve_contents, free_contents, contents.get()))
            return error("clipboard set failed");
        // Let go only after success: on failure GTK does not call free_contents, and the
        // unique_ptr still frees the contents.
        contents.release();
        // A null list of targets means that every offered form may be stored.
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        return {};
    });
}

// The pasting program has its own working directory, so a relative path would point elsewhere
// there. A path that cannot be made absolute stays as given, which keeps the count and order.
std::vector<std::filesystem::path> absolute_paths(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> absolute;
    for (const auto& path : paths) {
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(path, ec);
        absolute.push_back(ec ? path : full);
    }
    return absolute;
}

}  // namespace

Status GtkClipboardWriter::set_files(const std::vector<std::filesystem::path>& paths) {
    const auto absolute = absolute_paths(paths);
    auto contents = std::make_unique<Contents>(
        Contents{gnome_copied_files_text(absolute), uri_list_text(absolute), path_lines_text(absolute)});
    return offer(m_shell, std::move(contents), k_file_targets.data(), guint(k_file_targets.size()));
}

Status GtkClipboardWriter::set_text(std::string_view utf8) {
    // The two file forms stay empty, as offer() is not given their targets here.
    auto contents = std::make_unique<Contents>(Contents{{}, {}, std::string(utf8)});
    return offer(m_shell, std::move(contents), k_file_targets.data() + k_text_targets_from,
                 guint(k_file_targets.size() - k_text_targets_from));
}

}  // namespace corvalind::linux_platform
