// The web views' set-up and policy: the one web context and settings
// object they share, views related so they share one web process, and
// what a view may load or show.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/linux/web_view.hpp"
#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

// Only the application's own pages may ever be shown: anything else (a
// dropped file, a link) is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string prefix = std::string(k_app_origin) + "/";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && std::string_view(uri).starts_with(prefix))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no browser menu (reload, inspect) on our windows
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
}

// The web process gives back what a job or an editor session left (collected
// scripts, decoded pictures, caches) once it holds a little more than its
// pages need at rest (some 70 MB); it is never killed. Each check reads
// the process's whole memory map from /proc (some 15 ms of CPU), so it runs
// every 3 s rather than every second: still well within the 10 s after a
// job in which the memory has to be back.
WebKitWebContext* new_web_context() {
    constexpr guint k_memory_limit_mb = 200;
    constexpr double k_memory_check_seconds = 3.0;
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, k_memory_limit_mb);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.45);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, k_memory_check_seconds);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    return context;
}

}  // namespace

WebKitWebContext* new_app_web_context(const PageServer* serve_page, GtkShell* shell) {
    auto* web_context = new_web_context();
    // The pages come from the program and load once: a dead resource (a
    // decoded preview or backdrop no page shows any more) is dropped at once,
    // not kept for a revisit.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_app_scheme(web_context, serve_page);
    register_handoff_scheme(web_context, shell);
    return web_context;
}

WebKitSettings* new_view_settings() {
    // One settings object for every view, set before the first view exists:
    // related views must share it or their web process never starts.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    return settings;
}

WebKitWebView* new_web_view(WebKitSettings* settings, WebKitWebContext* web_context, WebKitUserContentManager* content,
                            WebKitWebView* related) {
    GObject* view_object =
        related ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                                     settings, "user-content-manager", content, nullptr))
                : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                                     settings, "user-content-manager", content, nullptr));
    return WEBKIT_WEB_VIEW(view_object);
}

void install_view_policy(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

}  // namespace corvalind::linux_platform
