#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

// Injected into every page before its own scripts; runs outside the page's
// security policy. Pages reach the program only through window.__cv.
//
// An event whose name the page has not subscribed to yet waits, and goes out
// once the subscription is answered, in the order sent: a page that listens
// only after an import or a first call still gets what came meanwhile.
constexpr const char* k_bridge_script = R"JS((() => {
  if (window.__cv) return;
  const post = (message) => window.webkit.messageHandlers.cv.postMessage(message);
  const dispatch = (name, payload) => { window.dispatchEvent(new CustomEvent(name, { detail: payload })); };
  const heard = new Set();
  const waiting = new Map();
  const WAITING_PER_NAME = 64;
  const deliver = (name) => {
    if (heard.has(name)) return;
    heard.add(name);
    const held = waiting.get(name) || [];
    waiting.delete(name);
    for (const payload of held) dispatch(name, payload);
  };
  const bridge = {
    invoke: (cmd, args) => post({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args }),
    builtin: (call, args) => {
      const answer = post({ kind: 'builtin', call: String(call), args: args === undefined ? {} : args });
      if (String(call) === 'event.listen' && args && typeof args.event === 'string') {
        const name = args.event;
        Promise.resolve(answer).then(() => deliver(name), () => {});
      }
      return answer;
    },
    emit: (name, payload) => {
      if (heard.has(name)) return dispatch(name, payload);
      const held = waiting.get(name) || [];
      if (held.length >= WAITING_PER_NAME) held.shift();
      held.push(payload);
      waiting.set(name, held);
    },
  };
  Object.defineProperty(window, '__cv', { value: Object.freeze(bridge), configurable: false, writable: false });
})();)JS";

// A string member of an answer of at least this many characters is fetched
// by the page under a one-time token instead. Through the message channel an
// 8192 x 5464 picture (112 M characters) is copied as a script value and
// again into the web process: the largest process peaked at 944 to 1159 MiB,
// against 706 MiB when its bytes are fetched. Below it the fetch costs more
// than it saves: a 1600-px preview came a third of a second sooner in band.
constexpr std::size_t k_handoff_chars = std::size_t(16) << 20;

// A string member this long goes into the answer as a script string made
// from its bytes: as JSON text it was written out, parsed and copied again,
// about a second for a preview's 4.6 M characters on a busy machine.
constexpr std::size_t k_direct_string_chars = std::size_t(64) << 10;

gboolean drop_expired_handoffs(gpointer data) {
    static_cast<GtkShell*>(data)->handoffs().drop_expired();
    return G_SOURCE_REMOVE;
}

// Replaces each big string member of an object answer with {"$ipc": token,
// "as": how}: "base64" when the string is base64, whose bytes the page then
// gets raw (a picture's bytes can go to an image as they are), "text" for
// any other string. A member that cannot be set aside stays as it is.
void hand_off_big_strings(GtkShell& shell, const std::string& window, Answer& answer) {
    if (!answer.is_object()) return;
    bool stored = false;
    for (auto& member : answer.items()) {
        Answer& value = member.value();
        if (!value.is_string() || value.get_ref<const std::string&>().size() < k_handoff_chars) continue;
        const std::string& text = value.get_ref<const std::string&>();
        auto decoded = base64_decode(text);
        const bool raw = decoded.ok();
        Handoff handoff = raw ? Handoff{std::move(decoded).value(), "application/octet-stream"}
                              : Handoff{{text.begin(), text.end()}, "text/plain; charset=utf-8"};
        auto token = shell.handoffs().put(window, std::move(handoff));
        if (!token) continue;
        value = Answer{{"$ipc", *token}, {"as", raw ? "base64" : "text"}};
        stored = true;
    }
    if (!stored) return;
    const auto lifetime = std::chrono::ceil<std::chrono::seconds>(shell.handoffs().lifetime());
    g_timeout_add_seconds(guint(lifetime.count()) + 1, drop_expired_handoffs, &shell);
}

void on_window_hidden(GtkWidget*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    window->shell->handoffs().drop_window(window->label);
}

struct BridgeData {
    GtkShell* shell;
    ShellWindow* window;
};

bool has_long_string_member(const Answer& answer) {
    if (!answer.is_object()) return false;
    for (const auto& member : answer.items())
        if (member.value().is_string() && member.value().get_ref<const std::string&>().size() >= k_direct_string_chars)
            return true;
    return false;
}

JSCValue* script_value_from_json(JSCContext* js, const Answer& value) {
    const std::string json = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return jsc_value_new_from_json(js, json.c_str());
}

// An object answer member by member in its order, long valid strings
// straight from their bytes, everything else through JSON.
JSCValue* script_object_with_long_strings(JSCContext* js, const Answer& answer) {
    JSCValue* object = jsc_value_new_object(js, nullptr, nullptr);
    for (const auto& member : answer.items()) {
        const Answer& value = member.value();
        JSCValue* property = nullptr;
        if (value.is_string() && value.get_ref<const std::string&>().size() >= k_direct_string_chars &&
            is_valid_utf8(value.get_ref<const std::string&>())) {
            const std::string& text = value.get_ref<const std::string&>();
            GBytes* bytes = g_bytes_new_static(text.data(), text.size());
            property = jsc_value_new_string_from_bytes(js, bytes);
            g_bytes_unref(bytes);
        } else {
            property = script_value_from_json(js, value);
        }
        jsc_value_object_set_property(object, member.key().c_str(), property);
        g_object_unref(property);
    }
    return object;
}

// The answer is made in the context of the message it answers: a value of
// another virtual machine (one made for each answer) corrupted the
// program's script heap once pictures of tens of megabytes had passed.
void answer_reply(WebKitScriptMessageReply* reply, JSCContext* js, const Result<Answer>& result) {
    if (result.ok()) {
        JSCValue* value = has_long_string_member(*result) ? script_object_with_long_strings(js, *result)
                                                          : script_value_from_json(js, *result);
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
    auto answer = [shell, reply, js, window = bridge->window->label](Result<Answer> result) {
        // On the answering thread: a picture's base64 is decoded off the main loop.
        if (result.ok()) hand_off_big_strings(*shell, window, *result);
        if (g_main_context_is_owner(g_main_context_default())) return answer_reply(reply, js, result);
        shell->run_on_main([reply, js, result = std::move(result)] { answer_reply(reply, js, result); });
    };
    if (!is_local_page(bridge->window->view))
        answer(error("calls are open only to the program's own pages"));
    else if (message.is_discarded())
        answer(error("malformed call"));
    else
        shell->message_handler()(bridge->window->label, message, std::move(answer));
    return TRUE;
}

}  // namespace

void install_page_bridge(GtkShell& shell, ShellWindow& window) {
    WebKitUserScript* script = webkit_user_script_new(k_bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(window.content, "cv", nullptr);
    g_signal_connect_data(
        window.content, "script-message-with-reply-received::cv", G_CALLBACK(on_message_with_reply),
        new BridgeData{&shell, &window}, [](gpointer data, GClosure*) { delete static_cast<BridgeData*>(data); },
        GConnectFlags(0));
    g_signal_connect(window.window, "hide", G_CALLBACK(on_window_hidden), &window);
}

}  // namespace corvalind::linux_platform
