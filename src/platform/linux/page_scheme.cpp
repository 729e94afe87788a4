#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

struct ServedFile {
    std::string body;
    std::string content_type;
};

// Temporary pages until the page build is embedded: each names its window
// and asks for the state once loaded, as every page does.
std::map<std::string, ServedFile, std::less<>> temporary_pages() {
    std::map<std::string, ServedFile, std::less<>> pages;
    for (const char* label : {"wheel", "dashboard", "editor", "tool", "toast", "tray"}) {
        std::string body = std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>Corvalind</title>") +
                           "<script type=\"module\" src=\"/boot.js\"></script></head><body data-window=\"" + label +
                           "\"><h1>Corvalind</h1><p>" + label + "</p></body></html>";
        pages["/" + std::string(label) + ".html"] = {body, "text/html; charset=utf-8"};
    }
    pages["/boot.js"] = {"window.__cv.invoke('get_state', {}).catch(() => {});\n", "text/javascript; charset=utf-8"};
    return pages;
}

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static const auto pages = temporary_pages();
    const auto* context = static_cast<const AppContext*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto it = path ? pages.find(std::string_view(path)) : pages.end();
    if (it == pages.end()) return finish_not_found(request);

    const ServedFile& file = it->second;
    GInputStream* stream = g_memory_input_stream_new_from_data(file.body.data(), gssize(file.body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(file.body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, file.content_type.c_str());
    if (file.content_type.starts_with("text/html")) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    context->config.content_security_policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_app_scheme(void* web_context, const AppContext& context) {
    auto* ctx = static_cast<WebKitWebContext*>(web_context);
    webkit_web_context_register_uri_scheme(ctx, k_app_scheme, on_app_scheme_request,
                                           const_cast<AppContext*>(&context), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx),
                                                          k_app_scheme);
}

}  // namespace corvalind::linux_platform
