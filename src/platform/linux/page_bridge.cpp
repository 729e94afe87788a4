#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

// Injected into every page before its own scripts; runs outside the page's
// security policy. Pages reach the program only through window.__cv.
constexpr const char* k_bridge_script = R"JS((() => {
  if (window.__cv) return;
  const post = (message) => window.webkit.messageHandlers.cv.postMessage(message);
  const bridge = {
    invoke: (cmd, args) => post({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args }),
    builtin: (call, args) => post({ kind: 'builtin', call: String(call), args: args === undefined ? {} : args }),
    emit: (name, payload) => { window.dispatchEvent(new CustomEvent(name, { detail: payload })); },
  };
  Object.defineProperty(window, '__cv', { value: Object.freeze(bridge), configurable: false, writable: false });
})();)JS";

struct BridgeData {
    GtkShell* shell;
    ShellWindow* window;
};

// The answer is made in the context of the message it answers: a value of
// another virtual machine (one made for each answer) corrupted the
// program's script heap once pictures of tens of megabytes had passed.
void answer_reply(WebKitScriptMessageReply* reply, JSCContext* js, const Result<Answer>& result) {
    if (result.ok()) {
        const std::string json = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        JSCValue* value = jsc_value_new_from_json(js, json.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
    g_object_unref(js);
    webkit_script_message_reply_unref(reply);
}

// The message carries no sender: the view's current page must be one of
// ours (navigation elsewhere is refused, this holds if that ever fails).
bool is_local_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string_view(uri).starts_with(std::string(k_app_origin) + "/");
}

gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto* bridge = static_cast<BridgeData*>(data);
    char* json = jsc_value_to_json(value, 0);
    nlohmann::json message = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
    g_free(json);

    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    GtkShell* shell = bridge->shell;
    auto answer = [shell, reply, js](Result<Answer> result) {
        if (g_main_context_is_owner(g_main_context_default())) return answer_reply(reply, js, result);
        shell->run_on_main([reply, js, result = std::move(result)] { answer_reply(reply, js, result); });
    };
    if (!is_local_page(bridge->window->view)) answer(error("calls are open only to the program's own pages"));
    else if (message.is_discarded()) answer(error("malformed call"));
    else shell->message_handler()(bridge->window->label, message, std::move(answer));
    return TRUE;
}

}  // namespace

void install_page_bridge(GtkShell& shell, ShellWindow& window) {
    WebKitUserScript* script = webkit_user_script_new(k_bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(window.content, "cv", nullptr);
    g_signal_connect_data(window.content, "script-message-with-reply-received::cv",
                          G_CALLBACK(on_message_with_reply), new BridgeData{&shell, &window},
                          [](gpointer data, GClosure*) { delete static_cast<BridgeData*>(data); }, GConnectFlags(0));
}

}  // namespace corvalind::linux_platform
