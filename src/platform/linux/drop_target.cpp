// The wheel window as a file drop target. The destination sits on the GTK
// window, not the web view (WebKit would take the drop and navigate to the
// file). The paths are asked for at the first motion so they are known at
// Enter, and every answer is COPY: a GTK source offers only MOVE while Shift
// is held and deletes its files after a successful move.

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

// One drag at a time, keyed on its context: GTK sends drag-leave right
// before drag-drop, so a leave only counts when no drop follows it.
struct DropTarget {
    ShellWindow* window = nullptr;
    GdkDragContext* context = nullptr;  // referenced while it is current
    bool data_requested = false;
    bool have_data = false;
    bool inside = false;
    bool drop_waiting = false;
    std::vector<std::filesystem::path> paths;
    double last_x = 0, last_y = 0;  // physical pixels
    guint drop_time = 0;
    guint leave_source = 0;
};

void send(DropTarget& target, platform::DragDropKind kind, bool with_paths) {
    platform::WindowEvent event{platform::WindowEventKind::DragDrop};
    event.drag.kind = kind;
    if (with_paths) event.drag.paths = target.paths;
    event.drag.x = target.last_x;
    event.drag.y = target.last_y;
    deliver_window_event(*target.window, event);
}

void remember_position(DropTarget& target, int x, int y) {
    const double scale = std::max(1, gtk_widget_get_scale_factor(target.window->window));
    target.last_x = x * scale;
    target.last_y = y * scale;
}

void cancel_pending_leave(DropTarget& target) {
    if (target.leave_source) g_source_remove(target.leave_source);
    target.leave_source = 0;
}

void start_drag(DropTarget& target, GdkDragContext* context) {
    cancel_pending_leave(target);
    if (target.context) g_object_unref(target.context);
    target.context = GDK_DRAG_CONTEXT(g_object_ref(context));
    target.data_requested = target.have_data = target.inside = target.drop_waiting = false;
    target.paths.clear();
}

void enter_when_known(DropTarget& target) {
    if (target.inside || !target.have_data) return;
    target.inside = true;
    send(target, platform::DragDropKind::Enter, true);
    send(target, platform::DragDropKind::Over, false);
}

void finish_drop(DropTarget& target, GdkDragContext* context, guint time) {
    target.drop_waiting = false;
    enter_when_known(target);
    // Success without a delete request, whatever the source offered.
    gtk_drag_finish(context, !target.paths.empty(), FALSE, time);
    send(target, platform::DragDropKind::Drop, true);
    target.inside = false;
}

GdkAtom offered_uri_list(GtkWidget* widget, GdkDragContext* context) {
    // Our own list: the window's, not the one WebKit keeps for the view.
    static const GtkTargetEntry entry{const_cast<char*>("text/uri-list"), 0, 0};
    GtkTargetList* ours = gtk_target_list_new(&entry, 1);
    GdkAtom found = gtk_drag_dest_find_target(widget, context, ours);
    gtk_target_list_unref(ours);
    return found;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (context != target.context) start_drag(target, context);
    cancel_pending_leave(target);
    remember_position(target, x, y);
    if (!target.data_requested) {
        GdkAtom uris = offered_uri_list(widget, context);
        if (uris == GDK_NONE) {
            // Nothing we can read: an Enter without paths closes the wheel.
            if (!target.inside) {
                target.inside = true;
                send(target, platform::DragDropKind::Enter, false);
            }
            gdk_drag_status(context, GdkDragAction(0), time);
            return FALSE;
        }
        target.data_requested = true;
        gtk_drag_get_data(widget, context, uris, time);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (target.inside)
        send(target, platform::DragDropKind::Over, false);
    else
        enter_when_known(target);
    return TRUE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (context != target.context || target.have_data) return;
    target.have_data = true;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri; ++uri) {
            // Only local files count; other addresses are passed over.
            if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
                target.paths.emplace_back(file);
                g_free(file);
            }
        }
        g_strfreev(uris);
    }
    if (target.drop_waiting)
        finish_drop(target, context, target.drop_time);
    else
        enter_when_known(target);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (context != target.context) start_drag(target, context);
    cancel_pending_leave(target);
    remember_position(target, x, y);
    if (target.have_data) {
        finish_drop(target, context, time);
        return TRUE;
    }
    GdkAtom uris = offered_uri_list(widget, context);
    if (uris == GDK_NONE) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    target.drop_waiting = true;
    target.drop_time = time;
    if (!target.data_requested) {
        target.data_requested = true;
        gtk_drag_get_data(widget, context, uris, time);
    }
    return TRUE;
}

gboolean send_deferred_leave(gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    target.leave_source = 0;
    if (!target.inside) return G_SOURCE_REMOVE;
    target.inside = false;
    send(target, platform::DragDropKind::Leave, false);
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (context != target.context) return;
    cancel_pending_leave(target);
    // The drop that may follow in the same dispatch cancels this.
    target.leave_source = g_timeout_add(30, send_deferred_leave, &target);
}

}  // namespace

void install_file_drop_target(ShellWindow& window) {
    static const GtkTargetEntry uri_list{const_cast<char*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(window.window, GtkDestDefaults(0), &uri_list, 1, GDK_ACTION_COPY);
    auto* target = new DropTarget{};  // lives as long as the window: for the whole run
    target->window = &window;
    g_signal_connect(window.window, "drag-motion", G_CALLBACK(on_drag_motion), target);
    g_signal_connect(window.window, "drag-data-received", G_CALLBACK(on_drag_data_received), target);
    g_signal_connect(window.window, "drag-drop", G_CALLBACK(on_drag_drop), target);
    g_signal_connect(window.window, "drag-leave", G_CALLBACK(on_drag_leave), target);
}

}  // namespace corvalind::linux_platform
