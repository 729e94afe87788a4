#include "platform/linux/file_manager.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/file_names.hpp"

namespace corvalind::linux_platform {

namespace {

constexpr int k_show_items_timeout_ms = 10'000;
// The bus daemon answers its own questions at once.
constexpr int k_bus_question_timeout_ms = 2'000;
constexpr const char* k_file_manager_name = "org.freedesktop.FileManager1";

std::string take_error_text(GError* err) {
    std::string text = err && err->message ? err->message : "unknown error";
    if (err) g_error_free(err);
    return text;
}

// xdg-open on the target, not waited for (GLib reaps it through an
// intermediate child). The target goes as an argument vector, never through a shell.
Status xdg_open(std::string target) {
    std::string program = "xdg-open";
    char* argv[] = {program.data(), target.data(), nullptr};
    GError* err = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err))
        return error(take_error_text(err));
    return {};
}

// xdg-open hands a folder to the desktop's application for folders; with
// none installed it would open nothing and say nothing.
Status open_folder(const std::filesystem::path& item) {
    GAppInfo* handler = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (!handler) return error(std::string(platform::k_no_file_manager));
    g_object_unref(handler);
    return xdg_open(output_folder_of(item).string());
}

// The bus daemon's answer to a question about names; nothing when it gives none.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* answer_type) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, arguments, G_VARIANT_TYPE(answer_type), G_DBUS_CALL_FLAGS_NONE,
                                       k_bus_question_timeout_ms, nullptr, nullptr);
}

// Whether a file manager runs on the bus or the bus can start one. When the
// bus cannot say, the request is sent anyway.
bool file_manager_on_bus(GDBusConnection* bus) {
    if (GVariant* owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", k_file_manager_name), "(b)")) {
        gboolean has_owner = FALSE;
        g_variant_get(owned, "(b)", &has_owner);
        g_variant_unref(owned);
        if (has_owner) return true;
    } else {
        return true;
    }
    GVariant* activatable = ask_bus(bus, "ListActivatableNames", nullptr, "(as)");
    if (!activatable) return true;
    bool found = false;
    GVariantIter* names = nullptr;
    g_variant_get(activatable, "(as)", &names);
    const gchar* name = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &name)) found = std::string_view(name) == k_file_manager_name;
    g_variant_iter_free(names);
    g_variant_unref(activatable);
    return found;
}

struct ShowRequest {
    GDBusConnection* bus;  // owned reference
    std::filesystem::path item;
    std::string uri;
    ~ShowRequest() { g_object_unref(bus); }
};

void on_show_items_answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<ShowRequest*>(data);
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
    if (reply) {
        g_variant_unref(reply);
    } else {
        std::fprintf(stderr, "corvalind: the file manager did not answer (%s); opening the folder\n",
                     take_error_text(err).c_str());
        if (Status opened = open_folder(request->item); !opened)
            std::fprintf(stderr, "corvalind: opening the folder failed: %s\n", opened.error().c_str());
    }
    delete request;
}

// On the main context, so the answer arrives on a running loop whatever
// thread asked.
gboolean send_show_items(gpointer data) {
    auto* request = static_cast<ShowRequest*>(data);
    const char* uris[] = {request->uri.c_str(), nullptr};
    g_dbus_connection_call(request->bus, k_file_manager_name, "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, k_show_items_timeout_ms, nullptr, on_show_items_answered, request);
    return G_SOURCE_REMOVE;
}

}  // namespace

Status DbusFileManager::show_item(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return error(ec.message());
    GError* err = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &err);
    if (!uri) return error(take_error_text(err));
    std::string uri_text = uri;
    g_free(uri);
    // Without a session bus, or with no file manager on it, there is none to ask.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus && !file_manager_on_bus(bus)) g_clear_object(&bus);
    if (!bus) return open_folder(absolute);
    g_main_context_invoke(nullptr, send_show_items, new ShowRequest{bus, absolute, std::move(uri_text)});
    return {};
}

Status DbusFileManager::open_link(std::string_view link) { return xdg_open(std::string(link)); }

}  // namespace corvalind::linux_platform
