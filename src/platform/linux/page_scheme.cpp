/*
 * Answers WebKit's requests for the program's two private URI schemes, one for pages and one for
 * large answers set aside for a window. Page requests go to the PageServer callback, and its
 * status decides between a GIO error and a 200 response. Handoff requests are matched to the
 * asking window and take their bytes out of the shell's store. Both send bodies through one helper
 * that passes the buffer's ownership to WebKit. The two register functions must be given pointers
 * that outlive the web context, as the handlers use them on each request.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

// The request does not take over the error, so it is freed here once the request is finished.
void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
    GError* err = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

// Hands `body` to WebKit without a copy; `headers` may be null.
template <class Body>
void finish_with(WebKitURISchemeRequest* request, int status, const char* reason, Body body, const char* content_type,
                 SoupMessageHeaders* headers) {
    // The body moves to the heap because WebKit reads the stream after this function has returned.
    // The GBytes deletes it when its last reference goes, so the unrefs below drop only this
    // function's own holds.
    auto* owned = new Body(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<Body*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, guint(status), reason);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    // The response takes ownership of the headers, so they are not freed here and the caller must
    // not use them again.
    if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Every request is answered from the embedded table; nothing is read from disk.
void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* serve_page = static_cast<const PageServer*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    PageResponse page = (*serve_page)(path ? std::string_view(path) : std::string_view());
    // Both failures leave before any headers are allocated, so nothing needs freeing on these
    // paths.
    if (page.status == PageStatus::NotFound) return finish_error(request, G_IO_ERROR_NOT_FOUND, page.error);
    if (page.status == PageStatus::Failed) return finish_error(request, G_IO_ERROR_FAILED, page.error);

    SoupMessageHeaders* headers = nullptr;
    // With no policy given, headers stays null and the response carries only its content type.
    if (!page.content_security_policy.empty()) {
        headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", page.content_security_policy.c_str());
    }
    finish_with(request, 200, "OK", std::move(page.body), page.content_type.c_str(), headers);
}

// "ipc://localhost/<token>": the page is on another scheme, so the answer
// names the pages' origin for the fetch to read it. Only the window the
// token was made for gets the bytes, once; anything else is a 404.
void on_handoff_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The window is found from the view that made the request, not from anything the page says, so
    // a token copied to another window does not match there.
    const ShellWindow* window = shell->find_by_view(webkit_uri_scheme_request_get_web_view(request));
    std::optional<Handoff> handoff;
    // The token is the path without its leading slash: "/abc" looks up "abc". A request from an
    // unknown view leaves handoff empty and gets the 404.
    if (window && path && path[0] == '/') handoff = shell->handoffs().take(window->label, path + 1);

    // The headers go on the 404 too; without the allowed origin the page would see a failed fetch
    // instead of a status it can read.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", k_app_origin);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (!handoff) return finish_with(request, 404, "Not Found", std::string(), "text/plain", headers);
    finish_with(request, 200, "OK", std::move(handoff->bytes), handoff->content_type.c_str(), headers);
}

}  // namespace

// The const is cast away only because the callback data is a plain gpointer; the handler casts it
// back to const.
void register_app_scheme(void* web_context, const PageServer* serve_page) {
    auto* ctx = static_cast<WebKitWebContext*>(web_context);
    webkit_web_context_register_uri_scheme(ctx, k_app_scheme, on_app_scheme_request,
                                           const_cast<PageServer*>(serve_page), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), k_app_scheme);
}

void register_handoff_scheme(void* web_context, GtkShell* shell) {
    auto* ctx = static_cast<WebKitWebContext*>(web_context);
    webkit_web_context_register_uri_scheme(ctx, k_handoff_scheme, on_handoff_request, shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, k_handoff_scheme);
    // Pages load from the app scheme, so their fetch of this one is cross-origin; WebKit allows
    // that only for schemes registered for CORS.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_handoff_scheme);
}

}  // namespace corvalind::linux_platform
