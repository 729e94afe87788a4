#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
    GError* err = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

// Every request is answered from the embedded table; nothing is read from disk.
void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* serve_page = static_cast<const PageServer*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    PageResponse page = (*serve_page)(path ? std::string_view(path) : std::string_view());
    if (page.status == PageStatus::NotFound) return finish_error(request, G_IO_ERROR_NOT_FOUND, page.error);
    if (page.status == PageStatus::Failed) return finish_error(request, G_IO_ERROR_FAILED, page.error);

    auto* body = new std::string(std::move(page.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
    if (!page.content_security_policy.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", page.content_security_policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(void* web_context, const PageServer* serve_page) {
    auto* ctx = static_cast<WebKitWebContext*>(web_context);
    webkit_web_context_register_uri_scheme(ctx, k_app_scheme, on_app_scheme_request,
                                           const_cast<PageServer*>(serve_page), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx),
                                                          k_app_scheme);
}

}  // namespace corvalind::linux_platform
