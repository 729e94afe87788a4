#include "platform/linux/window_shell.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro; ours is a type

#include <cmath>
#include <future>
#include <utility>
#include <vector>

#include "platform/linux/frame_wait.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/screen_capture.hpp"
#include "platform/linux/web_view.hpp"
#include "platform/linux/window_shape.hpp"

namespace corvalind::linux_platform {

GtkWindow* gtk_window_of(ShellWindow& w) { return GTK_WINDOW(w.window); }

int window_scale(ShellWindow& w) { return std::max(1, gtk_widget_get_scale_factor(w.window)); }

namespace {

Error no_window(std::string_view label) { return error("window not found: " + std::string(label)); }

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    platform::WindowEvent event{platform::WindowEventKind::CloseRequested};
    deliver_window_event(*w, event);
    return event.prevent_close ? TRUE : FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    platform::WindowEvent event{platform::WindowEventKind::FocusLost};
    deliver_window_event(*static_cast<ShellWindow*>(data), event);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    platform::WindowEvent event{platform::WindowEventKind::FocusGained};
    deliver_window_event(*static_cast<ShellWindow*>(data), event);
    return FALSE;
}

// A transparent window's surface is not cleared between frames: the page's
// transparent pixels would let the last frame show through (the previous
// wheel's cards, the progress card under a result pill). Cleared here, before
// the web view draws into it.
gboolean clear_before_drawing(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;  // the window's own drawing follows
}

// GDK's GL painting of a redraw that ends above the window's bottom lost
// the area's top rows: a grown wheel kept the top of its legend pill from
// the frame before. Every redraw of a transparent window (never a large one)
// takes all of it.
void redraw_whole_window(GdkWindow* window, cairo_region_t* region) {
    const cairo_rectangle_int_t all{0, 0, gdk_window_get_width(window), gdk_window_get_height(window)};
    cairo_region_union_rectangle(region, &all);
}

// Without a compositor the X server paints a window itself where its
// picture is lost: on an exposure with its background (black), and all of
// it when it is resized, its contents being forgotten. The toolkit's next
// frame then reaches the screen in strips, and a read between them saw the
// black. A transparent window keeps what it showed instead: no background,
// contents kept at the top left, until its own frame replaces them.
void keep_contents_until_painted(GtkWidget* widget) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!GDK_IS_X11_WINDOW(gdk)) return;
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    XChangeWindowAttributes(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), CWBackPixmap | CWBitGravity, &attributes);
}

void on_realize(GtkWidget* widget, gpointer data) {
    if (!static_cast<ShellWindow*>(data)->transparent) return;
    gdk_window_set_invalidate_handler(gtk_widget_get_window(widget), redraw_whole_window);
    keep_contents_until_painted(widget);
}

// Events wait while a page loads: a page that listens only once its script
// has run (a late editor page, a wheel page still loading at the first drag)
// would lose them. They go out in the order they were sent, once.
constexpr std::size_t k_held_scripts_max = 4096;

// The page of a transparent window learns whether a compositor runs:
// without one, what it fades or grows in shows black until it is opaque.
void mark_compositor(ShellWindow& w) {
    if (!w.transparent) return;
    const char* script = gdk_screen_is_composited(gtk_widget_get_screen(w.window))
                             ? "document.documentElement.dataset.compositor = 'on'"
                             : "document.documentElement.dataset.compositor = 'none'";
    webkit_web_view_evaluate_javascript(w.view, script, -1, k_shell_world, nullptr, nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        w->page_loading = true;
        ++w->page_loads;
        w->held_dropped = false;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    w->page_loading = false;
    mark_compositor(*w);
    if (w->shell->observers().page_loaded) w->shell->observers().page_loaded(w->label);
    auto held = std::move(w->held_scripts);
    w->held_scripts.clear();
    for (const std::string& script : held)
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    auto waiting = std::move(w->after_load);
    w->after_load.clear();
    for (auto& task : waiting) task();
}

// Where the window is, or is about to be, on screen, in physical pixels.
platform::Rect physical_area(ShellWindow& w) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
    return {x * scale, y * scale, width * scale, height * scale};
}

struct MainTask {
    std::function<void()> task;
};

gboolean run_main_task(gpointer data) {
    std::unique_ptr<MainTask> owned(static_cast<MainTask*>(data));
    owned->task();
    return G_SOURCE_REMOVE;
}

GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image) {
    auto* copy = static_cast<guchar*>(g_memdup2(image.bytes.data(), image.bytes.size()));
    return gdk_pixbuf_new_from_data(
        copy, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height), int(image.width) * 4,
        [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

}  // namespace

void deliver_window_event(ShellWindow& w, platform::WindowEvent& event) {
    // Handlers may add handlers; iterate over a snapshot.
    auto handlers = w.handlers;
    for (auto& handler : handlers) handler(event);
}

GtkShell::GtkShell(std::shared_ptr<const AppContext> context) : m_context(std::move(context)) {}

GtkShell::~GtkShell() {
    if (m_loop) g_main_loop_unref(m_loop);
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(std::shared_ptr<const AppContext> context) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return error("cannot open display");
    std::unique_ptr<GtkShell> shell(new GtkShell(std::move(context)));
    shell->m_loop = g_main_loop_new(nullptr, FALSE);
    return shell;
}

Status GtkShell::create_windows(PageMessageHandler on_message, PageServer serve_page) {
    m_on_message = std::move(on_message);
    m_serve_page = std::move(serve_page);

    m_web_context = new_app_web_context(&m_serve_page, this);
    m_settings = new_view_settings();

    if (m_context->default_window_icon) {
        GdkPixbuf* icon = pixbuf_from_rgba(*m_context->default_window_icon);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }

    g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
                         for (auto& [label, w] : static_cast<GtkShell*>(data)->m_windows) mark_compositor(*w);
                     }),
                     this);

    WebKitWebView* first = nullptr;
    for (const WindowDefinition& row : m_context->config.windows) {
        if (!row.create_at_start) continue;
        CV_TRY(create_window(row, first));
        if (!first) first = m_windows.at(row.label)->view;
    }
    return {};
}

Status GtkShell::create_window(const WindowDefinition& row, WebKitWebView* related) {
    auto entry = std::make_unique<ShellWindow>();
    ShellWindow* w = entry.get();
    w->label = row.label;
    w->shell = this;
    w->transparent = row.transparent;

    // A window with a fixed position is placed by us alone: override-redirect,
    // so that no window manager clamps it back on screen.
    const bool placed_by_us = row.x.has_value() && row.y.has_value();
    w->window = gtk_window_new(placed_by_us ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(win, row.label.c_str(), "Corvalind");
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_title(win, row.title.c_str());
    gtk_window_set_resizable(win, row.resizable);
    gtk_window_set_decorated(win, row.decorations);
    gtk_window_set_keep_above(win, row.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, row.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, row.skip_taskbar);
    gtk_window_set_accept_focus(win, row.focusable && (row.focus || !placed_by_us));
    gtk_window_set_focus_on_map(win, row.focus);
    gtk_window_set_deletable(win, row.closable);
    if (!row.maximizable && !row.minimizable) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
    const int width = int(std::lround(row.width)), height = int(std::lround(row.height));
    gtk_window_set_default_size(win, width, height);
    if (!row.resizable) gtk_widget_set_size_request(w->window, width, height);
    if (row.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (placed_by_us) gtk_window_move(win, int(*row.x), int(*row.y));

    if (row.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)))
            gtk_widget_set_visual(w->window, visual);
        gtk_widget_set_app_paintable(w->window, TRUE);
        g_signal_connect(w->window, "draw", G_CALLBACK(clear_before_drawing), nullptr);
    }
    g_signal_connect(w->window, "realize", G_CALLBACK(on_realize), w);

    w->content = webkit_user_content_manager_new();
    w->view = new_web_view(static_cast<WebKitSettings*>(m_settings), static_cast<WebKitWebContext*>(m_web_context),
                           w->content, related);
    if (row.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w->view, &clear);
    }

    // Dropped files become window drag events, never a navigation of the view.
    gtk_drag_dest_unset(GTK_WIDGET(w->view));
    static const GtkTargetEntry uri_list{const_cast<char*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(w->window, GtkDestDefaults(0), &uri_list, 1, GDK_ACTION_COPY);
    if (row.drag_drop_enabled) install_file_drop_target(*w);

    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w);
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), w);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), w);
    install_view_policy(w->view);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);

    install_page_bridge(*this, *w);

    gtk_widget_show(GTK_WIDGET(w->view));
    if (row.visible)
        gtk_widget_show(w->window);
    else
        gtk_widget_realize(w->window);  // ready to map at once later

    const std::string uri = std::string(k_app_origin) + "/" + row.page;
    webkit_web_view_load_uri(w->view, uri.c_str());

    m_windows.emplace(row.label, std::move(entry));
    return {};
}

int GtkShell::run() {
    g_main_loop_run(m_loop);
    return m_exit_code;
}

ShellWindow* GtkShell::find(std::string_view label) {
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

ShellWindow* GtkShell::find_by_view(const WebKitWebView* view) {
    for (auto& [label, window] : m_windows)
        if (window->view == view) return window.get();
    return nullptr;
}

bool GtkShell::window_exists(std::string_view label) { return find(label) != nullptr; }

// The caller waits for the answer, so `f` may hold references to its arguments.
template <class F>
auto GtkShell::with_window(std::string_view label, F f) -> decltype(f(std::declval<ShellWindow&>())) {
    using Reply = decltype(f(std::declval<ShellWindow&>()));
    return on_main(*this, [this, label, &f]() -> Reply {
        ShellWindow* w = find(label);
        if (!w) return no_window(label);
        return f(*w);
    });
}

Status GtkShell::show(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        // An unpainted transparent window is black without a compositor, and
        // shows its last opening with one: it comes concealed, until its page
        // has drawn what was sent to it.
        const bool mapped = gtk_widget_get_visible(w.window);
        if (w.transparent && !mapped) conceal_window(w);
        gtk_widget_show(w.window);
        raise_window(w);
        if (w.concealed) reveal_after_frame(w);
        return {};
    });
}

Status GtkShell::hide(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        // A compositor keeps a window's last picture: cleared first, so the
        // next showing cannot start with this one.
        if (w.transparent && gtk_widget_get_visible(w.window) &&
            gdk_screen_is_composited(gtk_widget_get_screen(w.window)))
            conceal_window(w);
        gtk_widget_hide(w.window);
        // A cover of its own would stay on screen, and a hidden window
        // paints no frame to end it: it goes with the window. The next
        // showing conceals it again.
        if (w.concealed && w.cover_beside) {
            ++w.reveal_ticket;
            uncover_window(w);
        }
        return {};
    });
}

Status GtkShell::conceal(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        conceal_window(w);
        return {};
    });
}

Status GtkShell::reveal_when_painted(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        if (w.concealed) reveal_after_frame(w);
        return {};
    });
}

void GtkShell::when_painted(std::string_view label, std::function<void(bool painted)> then) {
    run_on_main([this, label = std::string(label), then = std::move(then)]() mutable {
        ShellWindow* w = find(label);
        if (!w) return then(false);
        after_next_frame(*w, [this, label, then = std::move(then)](bool painted) {
            if (!painted && m_observers.log_line)
                m_observers.log_line(label + " page drew nothing in time \xE2\x80\x94 going on anyway");
            then(painted);
        });
    });
}

void GtkShell::conceal_window(ShellWindow& w) {
    ++w.reveal_ticket;  // a reveal still waiting is for what came before
    cover_window(w, physical_area(w));
}

void GtkShell::reveal_after_frame(ShellWindow& w) {
    const std::uint64_t ticket = ++w.reveal_ticket;
    after_next_frame(w, [this, &w, ticket](bool painted) {
        if (w.reveal_ticket != ticket || !w.concealed) return;
        uncover_window(w);
        if (!painted && m_observers.log_line)
            m_observers.log_line(w.label + " page drew nothing in time \xE2\x80\x94 showing it anyway");
        if (m_observers.window_revealed) m_observers.window_revealed(w.label, painted);
    });
}

Status GtkShell::unminimize(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        gtk_window_deiconify(gtk_window_of(w));
        return {};
    });
}

Status GtkShell::set_focus(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        gtk_window_present_with_time(gtk_window_of(w), GDK_CURRENT_TIME);
        // Presenting raises the window: over a cover of its own it showed
        // its unpainted picture, black without a compositor.
        if (w.concealed) raise_window(w);
        return {};
    });
}

Status GtkShell::set_size(std::string_view label, platform::Size size) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        const int width = int(std::lround(size.width)), height = int(std::lround(size.height));
        // A non-resizable window does not shrink below its request: move the request too.
        if (!gtk_window_get_resizable(gtk_window_of(w))) gtk_widget_set_size_request(w.window, width, height);
        platform::Rect area = physical_area(w);
        const int scale = window_scale(w);
        move_cover(w, {area.x, area.y, width * scale, height * scale});
        gtk_window_resize(gtk_window_of(w), width, height);
        return {};
    });
}

Status GtkShell::set_position(std::string_view label, platform::Point position) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        const int scale = window_scale(w);
        const platform::Rect area = physical_area(w);
        move_cover(w, {position.x, position.y, area.width, area.height});
        gtk_window_move(gtk_window_of(w), int(std::floor(double(position.x) / scale)),
                        int(std::floor(double(position.y) / scale)));
        return {};
    });
}

Result<platform::Point> GtkShell::outer_position(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Result<platform::Point> {
        int x = 0, y = 0;
        gtk_window_get_position(gtk_window_of(w), &x, &y);
        const int scale = window_scale(w);
        return platform::Point{x * scale, y * scale};
    });
}

Result<double> GtkShell::scale_factor(std::string_view label) {
    return with_window(label, [](ShellWindow& w) -> Result<double> { return double(window_scale(w)); });
}

Status GtkShell::set_always_on_top(std::string_view label, bool on_top) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        gtk_window_set_keep_above(gtk_window_of(w), on_top);
        // Override-redirect windows are not stacked by a window manager: raise by hand.
        if (on_top) raise_window(w);
        return {};
    });
}

Status GtkShell::set_title(std::string_view label, std::string_view title) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        gtk_window_set_title(gtk_window_of(w), std::string(title).c_str());
        return {};
    });
}

Status GtkShell::center_in_work_area(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = nullptr;
        if (GdkWindow* gdk = gtk_widget_get_window(w.window)) monitor = gdk_display_get_monitor_at_window(display, gdk);
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return error("no monitor for window " + std::string(label));
        GdkRectangle work;
        gdk_monitor_get_workarea(monitor, &work);  // logical pixels, as gtk_window_move takes them
        int width = 0, height = 0;
        gtk_window_get_size(gtk_window_of(w), &width, &height);
        const int x = work.x + (work.width - width) / 2, y = work.y + (work.height - height) / 2;
        const int scale = window_scale(w);
        move_cover(w, {x * scale, y * scale, width * scale, height * scale});
        gtk_window_move(gtk_window_of(w), x, y);
        return {};
    });
}

Result<bool> GtkShell::is_visible(std::string_view label) {
    return with_window(label, [](ShellWindow& w) -> Result<bool> { return bool(gtk_widget_get_visible(w.window)); });
}

Status GtkShell::set_window_shape(std::string_view label, const platform::WindowShape& shape) {
    return with_window(label, [&](ShellWindow& w) -> Status { return shape_window(w, shape); });
}

Status GtkShell::reload_page(std::string_view label) {
    return with_window(label, [&](ShellWindow& w) -> Status {
        // A reload restarts a load that a busy machine was about to finish.
        if (webkit_web_view_is_loading(w.view)) return {};
        webkit_web_view_reload(w.view);
        return {};
    });
}

Result<platform::ScreenCapture> GtkShell::capture_screen(platform::Rect area) {
    if (!on_main_thread()) return on_main(*this, [this, area] { return capture_screen(area); });
    return capture_x11_screen(area);
}

void GtkShell::nudge_pointer() {
    if (!on_main_thread()) return run_on_main([this] { nudge_pointer(); });
    nudge_x11_pointer();
}

bool GtkShell::composited() {
    if (!on_main_thread()) return on_main(*this, [this] { return composited(); });
    return gdk_screen_is_composited(gdk_screen_get_default());
}

namespace {

platform::Monitor describe_monitor(GdkMonitor* monitor) {
    // GDK speaks logical pixels with an integer scale; the program places in physical ones.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    auto physical = [scale](const GdkRectangle& r) {
        return platform::Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
    };
    return {physical(geometry), physical(work), double(scale)};
}

}  // namespace

std::optional<platform::Monitor> GtkShell::monitor_at(platform::Point physical) {
    if (!on_main_thread()) return on_main(*this, [this, physical] { return monitor_at(physical); });
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        platform::Monitor m = describe_monitor(gdk_display_get_monitor(display, i));
        const platform::Rect& b = m.bounds;
        if (physical.x >= b.x && physical.y >= b.y && physical.x < b.x + b.width && physical.y < b.y + b.height)
            return m;
    }
    return std::nullopt;
}

std::optional<platform::Monitor> GtkShell::primary_monitor() {
    if (!on_main_thread()) return on_main(*this, [this] { return primary_monitor(); });
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    return describe_monitor(monitor);
}

void GtkShell::add_window_event_handler(std::string_view label, platform::WindowEventHandler handler) {
    if (ShellWindow* w = find(label)) w->handlers.push_back(std::move(handler));
}

Status GtkShell::emit_to_all(std::string_view event, std::string_view payload_json) {
    // Payloads come from the JSON writer; anything else is refused rather
    // than spliced into script.
    if (!nlohmann::json::accept(payload_json)) return error("event payload is not JSON");
    const std::string script =
        "window.__cv&&window.__cv.emit(" + nlohmann::json(event).dump() + "," + std::string(payload_json) + ")";
    if (m_observers.event_sent) m_observers.event_sent(event, payload_json);
    auto send = [this, script] {
        for (auto& [label, w] : m_windows) send_script(*w, script);
    };
    if (g_main_context_is_owner(g_main_context_default()))
        send();
    else
        run_on_main(std::move(send));
    return {};
}

void GtkShell::send_script(ShellWindow& w, const std::string& script) {
    if (!w.page_loading) {
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        return;
    }
    if (w.held_scripts.size() >= k_held_scripts_max) {
        w.held_scripts.erase(w.held_scripts.begin());
        if (!w.held_dropped && m_observers.log_line)
            m_observers.log_line(w.label + " page still loading: its oldest waiting events are dropped");
        w.held_dropped = true;
    }
    w.held_scripts.push_back(script);
}

void GtkShell::run_on_main(std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_main_task, new MainTask{std::move(task)}, nullptr);
}

void GtkShell::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    const auto ms = guint(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_main_task, new MainTask{std::move(task)}, nullptr);
}

void GtkShell::request_exit(int code) {
    m_exit_code = code;
    g_main_loop_quit(m_loop);
}

Result<Answer> GtkShell::run_builtin(const std::string& window, const std::string& call, const nlohmann::json&) {
    return with_window(window, [&](ShellWindow& w) -> Result<Answer> {
        if (call == "event.listen" || call == "event.unlisten") return Answer(nullptr);
        if (call == "window.start_dragging") {
            GdkDisplay* display = gtk_widget_get_display(w.window);
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            guint32 time = gtk_get_current_event_time();
            gtk_window_begin_move_drag(gtk_window_of(w), 1, x, y, time ? time : GDK_CURRENT_TIME);
            return Answer(nullptr);
        }
        return error(call + " not allowed");
    });
}

}  // namespace corvalind::linux_platform
