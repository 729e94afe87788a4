// Runs the program's window shell (every window, the embedded pages, the
// real bridge and dispatcher) and evaluates a few probes inside one page,
// printing one JSON line of findings. Used by the page tests.
//
//   corvalind_page_probe <window label>   probes that window's page
//   corvalind_page_probe --show-all        shows every window and stays up,
//                                          for pictures of pages the program
//                                          has no command to show yet
//   corvalind_page_probe --dashboard       shows the dashboard and reads what
//                                          its first render put on the page
//   corvalind_page_probe --editor <script> <picture>...
//                                          registers the pictures as items 1…n,
//                                          shows the editor and runs the script
//                                          (the body of an async function of
//                                          `config`: {ids}) in its page; the
//                                          page may also call probe_emit
//                                          {event, payload} to have the program
//                                          send an event, probe_show to show
//                                          the editor again, and probe_calls to
//                                          read the editor's calls with the
//                                          times they were asked and answered
//   corvalind_page_probe --wheel <script> <folder>
//                                          runs the script (the body of an
//                                          async function of `config`:
//                                          {openings}) in the wheel page; the
//                                          openings are the segment payloads of
//                                          every family and mode, for files
//                                          named in <folder>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "config/app_config.hpp"
#include "lib/app/page_serving.hpp"
#include "lib/app/state.hpp"
#include "lib/app/trace.hpp"
#include "lib/startup/page_calls.hpp"
#include "lib/wheel/families.hpp"
#include "lib/wheel/wheel_segments.hpp"
#include "platform/linux/process_setup.hpp"
#include "platform/linux/window_shell.hpp"

using namespace corvalind;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int k_round_trips = 1000;

// A script the page never carried, inserted at run time, an inline handler,
// a connection outside the policy, the fonts the stylesheet declares, and
// whether Chinese in the page's own font stack gets real glyphs: its ink must
// differ from that of characters no font has (the missing-glyph boxes).
constexpr const char* k_policy_probe = R"JS(
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
window.__probeInline = 'not run';
const script = document.createElement('script');
script.textContent = "window.__probeInline = 'inline script ran'";
document.head.appendChild(script);
const button = document.createElement('button');
button.setAttribute('onclick', "window.__probeInline = 'inline handler ran'");
document.body.appendChild(button);
button.click();
let fetchBlocked = false;
try { await fetch('http://127.0.0.1:9/probe'); } catch (e) { fetchBlocked = true; }
await document.fonts.load('700 40px Archivo');
await document.fonts.ready;
await new Promise((resolve) => setTimeout(resolve, 200));
const family = getComputedStyle(document.body).fontFamily;
const ink = (text) => {
  const canvas = document.createElement('canvas');
  canvas.width = 160;
  canvas.height = 48;
  const g = canvas.getContext('2d');
  g.font = `32px ${family}`;
  g.textBaseline = 'top';
  g.fillText(text, 4, 4);
  const alpha = g.getImageData(0, 0, canvas.width, canvas.height).data.filter((_, i) => i % 4 === 3);
  return Array.from(alpha).join(',');
};
const chinese = ink('\u8f6c\u6362\u4e3a');
const missing = ink('\u0378\u0378\u0378');
return {
  cjk: { family, inked: /[1-9]/.test(chinese), differsFromMissing: chinese !== missing },
  inline: window.__probeInline,
  violations,
  fetchBlocked,
  archivo: document.fonts.check('700 40px Archivo'),
  loadedFaces: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family),
  lang: document.documentElement.lang,
};
)JS";

constexpr const char* k_round_trip_probe = R"JS(
const start = performance.now();
for (let i = 0; i < count; i++) {
  try { await window.__cv.invoke('get_state', {}); } catch (e) {}
}
return performance.now() - start;
)JS";

// Waits for the dashboard's first render, then reads it back as a user sees
// it: texts, drawn bar heights, the look buttons' centres in the window.
constexpr const char* k_dashboard_probe = R"JS(
const deadline = performance.now() + 20000;
while (!performance.getEntriesByName('dashboard-rendered').length && performance.now() < deadline)
  await new Promise((resolve) => setTimeout(resolve, 10));
const mark = performance.getEntriesByName('dashboard-rendered')[0];
const nav = performance.getEntriesByType('navigation')[0];
const text = (id) => document.getElementById(id).textContent;
const centre = (el) => {
  const r = el.getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
};
return {
  rendered: Boolean(mark),
  render_after_response_ms: mark ? mark.startTime - nav.responseEnd : -1,
  render_after_dom_ready_ms: mark ? mark.startTime - nav.domContentLoadedEventEnd : -1,
  render_after_load_ms: mark ? mark.startTime - nav.loadEventEnd : -1,
  timing: [nav.responseEnd, nav.domInteractive, nav.domContentLoadedEventEnd, nav.loadEventEnd, mark ? mark.startTime : -1],
  counters: ['stat-total', 'stat-today', 'stat-streak'].map(text),
  bars: [...document.querySelectorAll('#week .week-bar')].map((b) => b.getBoundingClientRect().height),
  families: [...document.querySelectorAll('#fam-legend li')].map((li) => li.textContent),
  formats: [...document.querySelectorAll('#formats .fmt-chip')].map((c) => c.textContent),
  bytes: [text('bytes-in'), text('bytes-out')],
  pill: document.getElementById('savings').hidden ? null : text('savings'),
  empty_hint: !document.getElementById('stats-empty').hidden,
  version: text('version'),
  look_buttons: Object.fromEntries([...document.querySelectorAll('#look button')].map((b) => [b.dataset.look, centre(b)])),
  viewport: [innerWidth, innerHeight],
  fact: text('fact-text'),
};
)JS";

struct Probe {
    WebKitWebView* view = nullptr;
    std::string label;  // of the probed window; other pages call too
    std::vector<Clock::time_point> arrivals;  // of the round-trip calls
    bool timing = false;
    nlohmann::json findings = nlohmann::json::object();
    int exit_code = 1;
};

Probe g_probe;

// The editor mode's log of the editor page's calls, on the probe's clock.
struct EditorCall {
    std::string cmd;
    double asked_ms = 0;
    double answered_ms = -1;
    bool ok = false;
};

struct EditorLog {
    Clock::time_point epoch = Clock::now();
    std::mutex mutex;  // answers may come from the pool's threads
    std::vector<EditorCall> calls;

    double now_ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - epoch).count(); }
};

EditorLog g_editor_log;

void finish(int code) {
    g_probe.exit_code = code;
    std::printf("%s\n", g_probe.findings.dump().c_str());
    std::fflush(stdout);
    std::_Exit(code);
}

// Ends the probe as failed once `seconds` passed without its findings.
void give_up_after(guint seconds) {
    g_timeout_add_seconds(
        seconds,
        [](gpointer) -> gboolean {
            g_probe.findings["error"] = "timed out";
            finish(1);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

nlohmann::json result_json(GObject* view, GAsyncResult* result) {
    GError* err = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err);
    if (!value) {
        nlohmann::json failure = {{"error", err ? err->message : "no value"}};
        if (err) g_error_free(err);
        return failure;
    }
    char* json = jsc_value_to_json(value, 0);
    nlohmann::json parsed = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
    g_free(json);
    g_object_unref(value);
    return parsed;
}

void on_round_trips_done(GObject* view, GAsyncResult* result, gpointer) {
    g_probe.timing = false;
    g_probe.findings["page_total_ms"] = result_json(view, result);
    std::vector<double> gaps;
    for (size_t i = 1; i < g_probe.arrivals.size(); ++i)
        gaps.push_back(
            std::chrono::duration<double, std::milli>(g_probe.arrivals[i] - g_probe.arrivals[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    g_probe.findings["round_trips"] = g_probe.arrivals.size();
    g_probe.findings["median_round_trip_ms"] = gaps.empty() ? -1.0 : gaps[gaps.size() / 2];
    finish(0);
}

void on_policy_done(GObject* view, GAsyncResult* result, gpointer) {
    g_probe.findings["policy"] = result_json(view, result);
    g_probe.timing = true;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "count", "i", k_round_trips);
    webkit_web_view_call_async_javascript_function(g_probe.view, k_round_trip_probe, -1, g_variant_dict_end(&args),
                                                   nullptr, nullptr, nullptr, on_round_trips_done, nullptr);
}

void on_dashboard_done(GObject* view, GAsyncResult* result, gpointer) {
    g_probe.findings["dashboard"] = result_json(view, result);
    finish(0);
}

gboolean read_dashboard_when_loaded(gpointer) {
    if (webkit_web_view_is_loading(g_probe.view) || !webkit_web_view_get_uri(g_probe.view)) return G_SOURCE_CONTINUE;
    webkit_web_view_call_async_javascript_function(g_probe.view, k_dashboard_probe, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_dashboard_done, nullptr);
    return G_SOURCE_REMOVE;
}

void on_editor_script_done(GObject* view, GAsyncResult* result, gpointer) {
    g_probe.findings["editor"] = result_json(view, result);
    finish(0);
}

std::string g_editor_script;
std::string g_editor_config;

gboolean run_editor_script_when_loaded(gpointer) {
    if (webkit_web_view_is_loading(g_probe.view) || !webkit_web_view_get_uri(g_probe.view)) return G_SOURCE_CONTINUE;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "config", "s", g_editor_config.c_str());
    webkit_web_view_call_async_javascript_function(g_probe.view, g_editor_script.c_str(), -1, g_variant_dict_end(&args),
                                                   nullptr, nullptr, nullptr, on_editor_script_done, nullptr);
    return G_SOURCE_REMOVE;
}

// The editor mode's own calls; every other call of the editor page goes
// to the real dispatcher, with its times logged.
bool answer_probe_call(linux_platform::GtkShell* gtk, const nlohmann::json& message, AnswerFn& answer) {
    const std::string cmd = message.value("cmd", "");
    const nlohmann::json args = message.value("args", nlohmann::json::object());
    if (cmd == "probe_emit") {
        const double at = g_editor_log.now_ms();
        const Status sent = gtk->emit_to_all(args.value("event", ""), args.value("payload", nlohmann::json()).dump());
        answer(sent ? Result<Answer>(nlohmann::json{{"at", at}}) : Result<Answer>(error(sent.error())));
        return true;
    }
    if (cmd == "probe_show") {
        // A save hides the editor, and a hidden page draws no frames: the
        // script shows it again before its next opening, as a drop does.
        const Status shown = gtk->show("editor");
        answer(shown ? Result<Answer>(nlohmann::json(nullptr)) : Result<Answer>(error(shown.error())));
        return true;
    }
    if (cmd == "probe_calls") {
        nlohmann::json calls = nlohmann::json::array();
        std::lock_guard lock(g_editor_log.mutex);
        for (const EditorCall& c : g_editor_log.calls)
            calls.push_back({{"cmd", c.cmd}, {"asked", c.asked_ms}, {"answered", c.answered_ms}, {"ok", c.ok}});
        answer(Result<Answer>(nlohmann::json{{"now", g_editor_log.now_ms()}, {"calls", calls}}));
        return true;
    }
    return false;
}

AnswerFn logged_answer(const nlohmann::json& message, AnswerFn answer) {
    std::size_t index = 0;
    {
        std::lock_guard lock(g_editor_log.mutex);
        index = g_editor_log.calls.size();
        g_editor_log.calls.push_back({message.value("cmd", ""), g_editor_log.now_ms()});
    }
    return [index, answer = std::move(answer)](Result<Answer> result) {
        {
            std::lock_guard lock(g_editor_log.mutex);
            g_editor_log.calls[index].answered_ms = g_editor_log.now_ms();
            g_editor_log.calls[index].ok = result.ok();
        }
        answer(std::move(result));
    };
}

gboolean start_when_loaded(gpointer) {
    if (webkit_web_view_is_loading(g_probe.view) || !webkit_web_view_get_uri(g_probe.view)) return G_SOURCE_CONTINUE;
    webkit_web_view_call_async_javascript_function(g_probe.view, k_policy_probe, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_policy_done, nullptr);
    return G_SOURCE_REMOVE;
}

// The segment payload of every mode for a file of every family (and one no
// family takes), as the wheel's drag entry sends them.
nlohmann::json wheel_openings(const std::string& folder) {
    nlohmann::json openings = nlohmann::json::array();
    for (const char* name : {"photo.png", "report.pdf", "notes.docx", "table.csv", "film.srt", "clip.mp4", "song.mp3",
                             "bundle.zip", "folder", "scan.pgm"}) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        for (WheelMode mode : {WheelMode::Formats, WheelMode::Tools, WheelMode::Actions}) {
            AppState s;
            DraggedFamily family = classify_dragged_path(path);
            s.mode = mode;
            s.family = family.family;
            s.targets = family.targets;
            s.name = name;
            s.count = 1;
            s.size = 123456;
            WheelSegmentChoice choice = choose_wheel_segments(mode, s.family, s.targets);
            s.segs = choice.segs;
            openings.push_back(
                nlohmann::json::parse(wheel_segments_payload(s, wheel_note_text(choice.note_key, s.family))));
        }
    }
    return openings;
}

}  // namespace

int main(int argc, char** argv) {
    const bool editor = argc >= 4 && std::string_view(argv[1]) == "--editor";
    const bool wheel = argc == 4 && std::string_view(argv[1]) == "--wheel";
    if (argc != 2 && !editor && !wheel) {
        std::fprintf(stderr,
                     "usage: corvalind_page_probe <window label> | --show-all | --dashboard |"
                     " --editor <script> <picture>... | --wheel <script> <folder>\n");
        return 2;
    }
    const std::string target = argv[1];
    if (editor || wheel) {
        std::ifstream file(argv[2], std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        g_editor_script = text.str();
        if (!file || g_editor_script.empty()) {
            std::fprintf(stderr, "page probe: cannot read %s\n", argv[2]);
            return 2;
        }
    }
    linux_platform::prepare_process();
    auto built = make_app_context_on_large_stack(embedded_asset_table(), IconSource{});
    if (!built) return 1;
    auto context = std::make_shared<const AppContext>(std::move(built).value());
    auto shell = linux_platform::GtkShell::create(context);
    if (!shell) {
        std::fprintf(stderr, "page probe: %s\n", shell.error().c_str());
        return 1;
    }
    linux_platform::GtkShell* gtk = shell->get();

    AppHandle app;
    app.platform.shell = gtk;
    app.state = make_shared_state(false);
    app.context = context;
    app.args = std::make_shared<const std::vector<std::string>>();

    auto builtins = [gtk](const std::string& window, const std::string& call, const nlohmann::json& a) {
        return gtk->run_builtin(window, call, a);
    };
    auto on_message = [app, builtins, gtk, editor](const std::string& window, const nlohmann::json& message,
                                                   AnswerFn answer) {
        if (g_probe.timing && window == g_probe.label && message.value("cmd", "") == "get_state")
            g_probe.arrivals.push_back(Clock::now());
        if (editor && window == "editor" && message.value("kind", "") == "invoke") {
            if (answer_probe_call(gtk, message, answer)) return;
            answer = logged_answer(message, std::move(answer));
        }
        route_page_message(app, window, message, builtins, std::move(answer));
    };
    gtk->set_observers({[](std::string_view event, std::string_view payload) { trace_event(event, "all", payload); },
                        [](std::string_view window) {
                            trace_page_loaded(window);
                        }});
    auto serve_page = [context](std::string_view path) {
        return serve_page_request(*context, path);
    };
    if (Status created = gtk->create_windows(on_message, serve_page); !created) {
        std::fprintf(stderr, "page probe: %s\n", created.error().c_str());
        return 1;
    }
    if (target == "--show-all") {
        // Side by side, so that no window covers another in a picture.
        const std::pair<const char*, platform::Point> places[] = {
            {"editor", {0, 0}}, {"tool", {1020, 0}}, {"tray", {1420, 0}}, {"toast", {1020, 500}}};
        for (const auto& [label, place] : places) {
            (void)gtk->show(label);
            (void)gtk->set_position(label, place);
        }
        std::printf("shown\n");
        std::fflush(stdout);
        return gtk->run();
    }
    const bool dashboard = target == "--dashboard";
    if (wheel) {
        g_editor_config = nlohmann::json{{"openings", wheel_openings(argv[3])}}.dump();
        linux_platform::ShellWindow* window = gtk->find("wheel");
        if (!window) return 2;
        g_probe.view = window->view;
        g_probe.label = "wheel";
        g_timeout_add(20, run_editor_script_when_loaded, nullptr);
        give_up_after(200);
        return gtk->run();
    }
    if (editor) {
        nlohmann::json ids = nlohmann::json::array();
        {
            auto s = app.state->lock();
            for (int i = 3; i < argc; ++i) ids.push_back(register_item_path(*s, argv[i]));
        }
        g_editor_config = nlohmann::json{{"ids", ids}}.dump();
        linux_platform::ShellWindow* window = gtk->find("editor");
        if (!window) return 2;
        g_probe.view = window->view;
        g_probe.label = "editor";
        (void)gtk->show("editor");
        g_timeout_add(20, run_editor_script_when_loaded, nullptr);
        give_up_after(100);
        return gtk->run();
    }
    linux_platform::ShellWindow* window = gtk->find(dashboard ? "dashboard" : target);
    if (!window) {
        std::fprintf(stderr, "page probe: no window %s\n", target.c_str());
        return 2;
    }
    g_probe.view = window->view;
    g_probe.label = target;
    if (dashboard) (void)gtk->show("dashboard");
    g_timeout_add(dashboard ? 5 : 50, dashboard ? read_dashboard_when_loaded : start_when_loaded, nullptr);
    give_up_after(60);
    return gtk->run();
}
