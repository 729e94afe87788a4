#pragma once
// The GTK 3 + WebKitGTK 4.1 window shell: one GtkWindow with one web view
// per row of the window table, all views related so they share one web
// process. Only main.cpp includes this.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/handoff_store.hpp"
#include "config/app_config.hpp"
#include "platform/page_bridge.hpp"
#include "platform/shell.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GMainLoop GMainLoop;

namespace corvalind::linux_platform {

class GtkShell;

// What the shell reports for the core's trace and log.
struct ShellObservers {
    std::function<void(std::string_view event, std::string_view payload_json)> event_sent;
    std::function<void(std::string_view window)> page_loaded;
    // A concealed window came on screen: after its page drew, or after the wait ran out.
    std::function<void(std::string_view window, bool painted)> window_revealed;
    std::function<void(std::string_view line)> log_line;
};

struct ShellWindow {
    std::string label;
    GtkShell* shell = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::vector<platform::WindowEventHandler> handlers;
    bool transparent = false;
    // Events sent while the page loads wait here, in order, for its load to
    // finish; so does the wait for its next frame.
    bool page_loading = true;
    std::uint64_t page_loads = 0;  // loads begun: a frame wait learns its document went
    std::vector<std::string> held_scripts;
    bool held_dropped = false;  // logged once per load
    std::vector<std::function<void()>> after_load;
    // While concealed, the X window over the whole window (window_cover.cpp):
    // a child of it, or a window of its own above it; none while it is off
    // the screen.
    bool concealed = false;
    unsigned long cover = 0;
    bool cover_beside = false;
    // Counts concealments and reveal requests: a frame wait acts only while it is the last.
    std::uint64_t reveal_ticket = 0;
};

class GtkShell final : public platform::Shell {
public:
    // Initialises GTK on the X11 backend; fails when there is no display.
    static Result<std::unique_ptr<GtkShell>> create(std::shared_ptr<const AppContext> context);
    ~GtkShell() override;

    // Creates every window of the table and loads its page; `serve_page`
    // answers the requests under the application's scheme.
    Status create_windows(PageMessageHandler on_message, PageServer serve_page);
    void set_observers(ShellObservers observers) { m_observers = std::move(observers); }
    const ShellObservers& observers() const { return m_observers; }

    // Runs the event loop; answers the exit code asked for.
    int run();

    bool window_exists(std::string_view label) override;
    Status show(std::string_view label) override;
    Status hide(std::string_view label) override;
    Status conceal(std::string_view label) override;
    Status reveal_when_painted(std::string_view label) override;
    void when_painted(std::string_view label, std::function<void(bool painted)> then) override;
    Status unminimize(std::string_view label) override;
    Status set_focus(std::string_view label) override;
    Status set_size(std::string_view label, platform::Size size) override;
    Status set_position(std::string_view label, platform::Point position) override;
    Result<platform::Point> outer_position(std::string_view label) override;
    Result<double> scale_factor(std::string_view label) override;
    Status set_always_on_top(std::string_view label, bool on_top) override;
    Status set_title(std::string_view label, std::string_view title) override;
    Status center_in_work_area(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) override;
    Status set_window_shape(std::string_view label, const platform::WindowShape& shape) override;
    Status reload_page(std::string_view label) override;
    Result<platform::ScreenCapture> capture_screen(platform::Rect physical) override;
    void nudge_pointer() override;
    bool composited() override;
    std::optional<platform::Monitor> monitor_at(platform::Point physical) override;
    std::optional<platform::Monitor> primary_monitor() override;
    void add_window_event_handler(std::string_view label, platform::WindowEventHandler handler) override;
    Status emit_to_all(std::string_view event, std::string_view payload_json) override;
    void run_on_main(std::function<void()> task) override;
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    void request_exit(int code) override;

    // Built-in calls the permission table may open to pages.
    Result<Answer> run_builtin(const std::string& window, const std::string& call, const nlohmann::json& args);

    ShellWindow* find(std::string_view label);
    ShellWindow* find_by_view(const WebKitWebView* view);
    // Big strings of page answers, waiting for their page to fetch them.
    HandoffStore& handoffs() { return m_handoffs; }
    const AppContext& context() const { return *m_context; }
    const PageMessageHandler& message_handler() const { return m_on_message; }

private:
    explicit GtkShell(std::shared_ptr<const AppContext> context);
    void conceal_window(ShellWindow& window);
    void reveal_after_frame(ShellWindow& window);
    void send_script(ShellWindow& window, const std::string& script);
    Status create_window(const WindowDefinition& row, WebKitWebView* related);
    // Runs f(window) on the main thread, waiting for its answer; "window not found" when no window has `label`.
    template <class F>
    auto with_window(std::string_view label, F f) -> decltype(f(std::declval<ShellWindow&>()));

    std::shared_ptr<const AppContext> m_context;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> m_windows;
    PageMessageHandler m_on_message;
    PageServer m_serve_page;
    HandoffStore m_handoffs;
    ShellObservers m_observers;
    GMainLoop* m_loop = nullptr;
    int m_exit_code = 0;
    void* m_settings = nullptr;  // WebKitSettings shared by every view
    void* m_web_context = nullptr;  // WebKitWebContext with the app scheme
};

// Registers the application's scheme on the web context (page_scheme.cpp);
// `serve_page` lives as long as the context.
void register_app_scheme(void* web_context, const PageServer* serve_page);
inline constexpr const char* k_app_scheme = "corvalind";
inline constexpr const char* k_app_origin = "corvalind://localhost";

// Registers the scheme under which a page fetches, once, the big strings of
// an answer that the bridge set aside for its window (page_scheme.cpp).
void register_handoff_scheme(void* web_context, GtkShell* shell);
inline constexpr const char* k_handoff_scheme = "ipc";
inline constexpr const char* k_handoff_origin = "ipc://localhost";

// Where the shell's own scripts run in a page, apart from the page's.
inline constexpr const char* k_shell_world = "corvalind-shell";

// The window's toolkit window, and its scale from logical to physical pixels.
GtkWindow* gtk_window_of(ShellWindow& window);
int window_scale(ShellWindow& window);

// Hands an event to the window's handlers, on the main thread.
void deliver_window_event(ShellWindow& window, platform::WindowEvent& event);

// The cover that conceals a window (window_cover.cpp). `area` is where the
// window is or is about to be, in physical screen pixels.
void cover_window(ShellWindow& window, platform::Rect area);
// Follows the window to a new place or size while it is covered.
void move_cover(ShellWindow& window, platform::Rect area);
// Raises the window above every other, and below its own cover while it is concealed.
void raise_window(ShellWindow& window);
void uncover_window(ShellWindow& window);

// Makes the window a file drop target whose drags reach its handlers as
// DragDrop events (drop_target.cpp).
void install_file_drop_target(ShellWindow& window);

// Sets up the page bridge on a view's content manager (page_bridge.cpp).
void install_page_bridge(GtkShell& shell, ShellWindow& window);

}  // namespace corvalind::linux_platform
