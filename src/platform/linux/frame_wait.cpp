// Two frames of the page, counted in it, and a timeout on them: the
// page's answer to what it was sent has then reached the window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/linux/frame_wait.hpp"
#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

// Two animation frames after everything sent before it: the frame with the
// page's answer to it has been composited. Run apart from the page's own
// scripts.
constexpr const char* k_two_frames =
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true;";
// A frame the page composited reaches the window later, once its rendering
// has finished, at the window's next paint. The web process composites a
// frame only once the window has drawn the one before: so the page is made
// to composite once more, and two animation frames on, the window has drawn
// the frame before. What changes is an empty layer of its own, above all
// else: nothing is laid out or painted anew, nothing shows.
constexpr const char* k_composite_then_two_frames =
    "let layer = document.getElementById('cv-composite');"
    "if (!layer) {"
    "  layer = document.createElement('div');"
    "  layer.id = 'cv-composite';"
    "  layer.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;z-index:2147483647;"
    "pointer-events:none;will-change:opacity;opacity:0';"
    "  document.documentElement.append(layer);"
    "} else {"
    "  layer.style.opacity = layer.style.opacity === '0' ? '0.5' : '0';"
    "}"
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true;";
// How long a page may take to draw before its window is shown anyway, and
// how long to load before that: a concealed window shows nothing.
constexpr guint k_frame_wait_ms = 5000;
constexpr guint k_load_wait_ms = 20000;

struct FrameWait {
    std::function<void(bool painted)> then;
    // Waits again once the page has loaded: the script that counted the
    // frames went with a document that a reload replaced.
    std::function<void()> after_reload;
    // The window, and how many loads it had begun when the rounds began.
    const ShellWindow* window = nullptr;
    std::uint64_t loads = 0;
    bool composited = false;  // the first two frames came
    guint timeout = 0;
    bool done = false;

    void finish(bool painted) {
        if (done) return;
        done = true;
        if (timeout) g_source_remove(timeout);
        timeout = 0;
        auto run = std::move(then);
        run(painted);
    }
};

using SharedWait = std::shared_ptr<FrameWait>;

void arm_timeout(const SharedWait& wait, guint ms) {
    if (wait->timeout) g_source_remove(wait->timeout);
    wait->timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            const SharedWait& wait = *static_cast<SharedWait*>(data);
            wait->timeout = 0;  // this source ends with the return
            wait->finish(false);
            return G_SOURCE_REMOVE;
        },
        new SharedWait(wait), [](gpointer data) { delete static_cast<SharedWait*>(data); });
}

void wait_frame_round(WebKitWebView* view, const SharedWait& wait) {
    webkit_web_view_call_async_javascript_function(
        view, wait->composited ? k_composite_then_two_frames : k_two_frames, -1, nullptr, k_shell_world, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SharedWait> wait(static_cast<SharedWait*>(data));
            auto* view = WEBKIT_WEB_VIEW(source);
            GError* failure = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &failure);
            if (value) g_object_unref(value);
            if (failure) g_error_free(failure);
            if (!value && webkit_web_view_is_loading(view) && (*wait)->after_reload)
                return std::exchange((*wait)->after_reload, nullptr)();
            // A reload that began and ended before the answer came (the
            // first wheel after a start, its page reloaded as it was asked
            // for) took the rounds' document with it: the rounds begin
            // again on the new one. Counted once as not painted, it showed
            // that wheel before its page drew.
            const ShellWindow* window = (*wait)->window;
            if (!value && !(*wait)->done && window && window->page_loads != (*wait)->loads) {
                if (window->page_loading && (*wait)->after_reload)
                    return std::exchange((*wait)->after_reload, nullptr)();
                if (!window->page_loading) {
                    (*wait)->loads = window->page_loads;
                    (*wait)->composited = false;
                    return wait_frame_round(view, *wait);
                }
            }
            // The page drew: the second round has a bound of its own. On a
            // busy machine a page's first frames (its first opening after a
            // start) took most of one bound, and the window came unpainted.
            if (value && !(*wait)->done && !std::exchange((*wait)->composited, true)) {
                arm_timeout(*wait, k_frame_wait_ms);
                return wait_frame_round(view, *wait);
            }
            (*wait)->finish(value != nullptr);
        },
        new SharedWait(wait));
}

void wait_frames(WebKitWebView* view, const SharedWait& wait) {
    arm_timeout(wait, k_frame_wait_ms);
    wait->composited = false;
    wait_frame_round(view, wait);
}

}  // namespace

void after_next_frame(ShellWindow& w, std::function<void(bool painted)> then) {
    auto wait = std::make_shared<FrameWait>();
    wait->then = std::move(then);
    auto wait_for_load = [&w, weak = std::weak_ptr<FrameWait>(wait)] {
        const SharedWait wait = weak.lock();
        if (!wait || wait->done) return;
        arm_timeout(wait, k_load_wait_ms);
        w.after_load.push_back([&w, wait] {
            wait->loads = w.page_loads;
            if (!wait->done) wait_frames(w.view, wait);
        });
    };
    wait->window = &w;
    wait->loads = w.page_loads;
    if (w.page_loading) return wait_for_load();
    wait->after_reload = wait_for_load;
    wait_frames(w.view, wait);
}

}  // namespace corvalind::linux_platform
