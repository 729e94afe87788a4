#pragma once
// Sets up the web views of the windows and keeps them to the program's
// own pages.

#include "platform/page_bridge.hpp"

typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace corvalind::linux_platform {

class GtkShell;

// The web context the first view is made on, with the application's scheme
// and the handoff scheme registered; `serve_page` lives as long as it.
WebKitWebContext* new_app_web_context(const PageServer* serve_page, GtkShell* shell);
// The settings every view shares.
WebKitSettings* new_view_settings();
// A view related to `related`, sharing its web process, or the first one,
// on `web_context`, when there is none.
WebKitWebView* new_web_view(WebKitSettings* settings, WebKitWebContext* web_context, WebKitUserContentManager* content,
                            WebKitWebView* related);
// Refuses every page but the program's own, the browser menu, and brings
// a view whose web process ended back by reloading it.
void install_view_policy(WebKitWebView* view);

}  // namespace corvalind::linux_platform
