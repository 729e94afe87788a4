// A GTK drag source for the end-to-end tests: a small window that offers
// the files named on its command line as text/uri-list (COPY, MOVE, LINK),
// the way a file manager does. It prints one line per step on stdout:
//   ready X Y W H              the window is mapped at that root rectangle
//   begin                      a drag started
//   delete                     the target asked for the files to be deleted
//   end action=A delete=yes|no the drag ended with action copy, move, link, ask, private or none
//   failed R                   the drop failed (R: GtkDragResult number)
// A line "cancel" on stdin ends the drag under way from the source's side,
// as a source that gives up on its drag does.
// Usage: dragsrc [--at X,Y] FILE...

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;
bool g_delete_asked = false;
GdkDragContext* g_drag = nullptr;  // the drag under way

const char* action_name(GdkDragAction action) {
    switch (action) {
        case GDK_ACTION_COPY:
            return "copy";
        case GDK_ACTION_MOVE:
            return "move";
        case GDK_ACTION_LINK:
            return "link";
        case GDK_ACTION_ASK:
            return "ask";
        case GDK_ACTION_PRIVATE:
            return "private";
        default:
            return action ? "other" : "none";
    }
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
    g_delete_asked = false;
    g_drag = context;
    say("begin");
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint info, guint, gpointer) {
    if (info == 1) {
        std::string text;
        for (auto& uri : g_uris) text += uri + "\n";
        gtk_selection_data_set_text(selection, text.c_str(), int(text.size()));
        return;
    }
    std::vector<gchar*> list;
    for (auto& uri : g_uris) list.push_back(const_cast<gchar*>(uri.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(selection, list.data());
}

void on_drag_data_delete(GtkWidget*, GdkDragContext*, gpointer) {
    g_delete_asked = true;  // the files stay: this fixture only reports it
    say("delete");
}

void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer) {
    g_drag = nullptr;
    say(std::string("end action=") + action_name(gdk_drag_context_get_selected_action(context)) +
        " delete=" + (g_delete_asked ? "yes" : "no"));
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
    say("failed " + std::to_string(int(result)));
    return FALSE;
}

gboolean report_ready(gpointer data) {
    GtkWidget* window = GTK_WIDGET(data);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    say("ready " + std::to_string(x) + " " + std::to_string(y) + " " +
        std::to_string(gtk_widget_get_allocated_width(window)) + " " +
        std::to_string(gtk_widget_get_allocated_height(window)));
    return G_SOURCE_REMOVE;
}

gboolean on_map(GtkWidget* window, GdkEvent*, gpointer) {
    g_timeout_add(50, report_ready, window);
    return FALSE;
}

gboolean on_command(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
    if (g_str_has_prefix(line, "cancel") && g_drag) gtk_drag_cancel(g_drag);
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    int at_x = 100, at_y = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc) {
            std::sscanf(argv[++i], "%d,%d", &at_x, &at_y);
            continue;
        }
        GError* failure = nullptr;
        gchar* absolute = g_canonicalize_filename(argv[i], nullptr);
        gchar* uri = g_filename_to_uri(absolute, nullptr, &failure);
        g_free(absolute);
        if (!uri) {
            std::fprintf(stderr, "dragsrc: %s\n", failure->message);
            return 2;
        }
        g_uris.emplace_back(uri);
        g_free(uri);
    }
    if (g_uris.empty()) {
        std::fprintf(stderr, "usage: dragsrc [--at X,Y] FILE...\n");
        return 2;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "dragsrc");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
    gtk_window_move(GTK_WINDOW(window), at_x, at_y);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), box);

    static const GtkTargetEntry targets[] = {{const_cast<char*>("text/uri-list"), 0, 0},
                                             {const_cast<char*>("text/plain"), 0, 1}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2,
                        GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(box, "drag-data-delete", G_CALLBACK(on_drag_data_delete), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GIOChannel* commands = g_io_channel_unix_new(0);
    g_io_add_watch(commands, GIOCondition(G_IO_IN | G_IO_HUP), on_command, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
