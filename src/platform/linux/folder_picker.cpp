/*
 * Lets a worker thread ask the user for a folder. pick_folder posts the dialog to the main thread
 * and blocks on a future, and on_response fulfils the promise once the user has answered. The
 * PickRequest passes between them as a raw pointer: pick_folder releases it and on_response takes
 * it back and frees it.
 */
#include "platform/linux/folder_picker.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <string>

#include "platform/linux/main_thread.hpp"

namespace corvalind::linux_platform {

namespace {

using Answer = std::optional<std::filesystem::path>;

struct PickRequest {
    std::promise<Answer> answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PickRequest> request(static_cast<PickRequest*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);  // destroying it answers no second time
    // Stays empty for Cancel, for a closed dialog and for a choice without a local path.
    Answer chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(folder);
            g_free(folder);
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // The dialog is gone before the waiting thread goes on. The request is freed only when this
    // function returns, after the promise is set.
    request->answer.set_value(std::move(chosen));
}

void show_dialog(const std::string& title, const std::filesystem::path& start, PickRequest* request) {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Without a usable start folder the chooser opens at its own default.
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
        (void)gtk_file_chooser_set_current_folder(chooser, start.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

Answer GtkFolderPicker::pick_folder(std::string_view title, const std::filesystem::path& start) {
    // Waiting on the main thread for a dialog it has to run would never end.
    if (on_main_thread()) return std::nullopt;
    auto request = std::make_unique<PickRequest>();
    // Taken before the request is handed over, because on_response may already have deleted it by
    // the time the posting returns.
    std::future<Answer> answer = request->answer.get_future();
    // The title is copied into a string, so the posted work does not depend on the caller's view.
    m_shell.run_on_main(
        [title = std::string(title), start, request = request.release()] { show_dialog(title, start, request); });
    // Blocks for as long as the dialog stays open.
    return answer.get();
}

}  // namespace corvalind::linux_platform
