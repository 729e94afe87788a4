/*
 * Applies setting changes coming from the pages: a text value is first mapped into its allowed
 * set, then saved, then announced. Since saving comes before announcing, a page reacting to an
 * event does not run ahead of the store. Autostart differs: it goes to the platform's login switch
 * and is not saved here.
 */
#include "lib/commands/setting_commands.hpp"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "lib/app/state_snapshot.hpp"
#include "lib/settings/language.hpp"
#include "lib/settings/settings.hpp"
#include "lib/tray/tray_icon.hpp"

namespace corvalind {

namespace {

// The argument when it is exactly one of the other values, else the default.
std::string exact_or_default(std::string_view argument, std::string_view fallback,
                             std::initializer_list<std::string_view> others) {
    // Case counts: for appearance, "dark" is kept but "Dark" becomes "device".
    for (std::string_view value : others)
        if (argument == value) return std::string(value);
    return std::string(fallback);
}

// The payload is JSON text, so deck is sent with its quotes.
void emit_text(const AppHandle& app, std::string_view event, const std::string& value) {
    (void)app.shell().emit_to_all(event, nlohmann::json(value).dump());
}

}  // namespace

// The default needs no place in the list, since "deck" falls through to itself.
std::string theme_value(std::string_view argument) { return exact_or_default(argument, "deck", {"classic"}); }
std::string appearance_value(std::string_view argument) {
    return exact_or_default(argument, "device", {"dark", "light"});
}
std::string language_value(std::string_view argument) { return exact_or_default(argument, "en", {"fr", "zh"}); }

Status cmd_set_sounds(const AppHandle& app, bool on) {
    save_setting("sounds", on);
    emit_current_state(app);
    return {};
}

Status cmd_set_suffix_out(const AppHandle& app, bool on) {
    save_setting("suffix_out", on);
    emit_current_state(app);
    return {};
}

Status cmd_set_theme(const AppHandle& app, const std::string& theme) {
    const std::string value = theme_value(theme);
    save_setting("theme", value);
    emit_text(app, "cv:theme", value);
    // Taken only after saving and emitting; the flag and the tray picture then change under one
    // lock, so they agree.
    auto locked = app.state->lock();
    locked->deck = value == "deck";
    show_tray_picture_for_look(app, *locked, locked->deck);
    return {};
}

Status cmd_set_appearance(const AppHandle& app, const std::string& appearance) {
    const std::string value = appearance_value(appearance);
    save_setting("appearance", value);
    emit_text(app, "cv:appearance", value);
    emit_current_state(app);
    return {};
}

Status cmd_set_language(const AppHandle& app, const std::string& language) {
    const std::string code = language_value(language);
    save_setting("language", code);
    // Done before the events, so the new code is already in place when pages hear of it.
    remember_language(code);
    emit_text(app, "cv:lang", code);
    emit_current_state(app);
    return {};
}

Result<bool> cmd_set_autostart(const AppHandle& app, bool on) {
    bool state = on;
    if (platform::LoginSwitch* login = app.platform.login) {
        (void)(on ? login->enable() : login->disable());
        // The switch's own report outranks the request: if `on` is true but enabling was refused,
        // the answer is false. If the query fails too, true stands.
        if (auto enabled = login->is_enabled()) state = *enabled;
    }
    emit_current_state(app);
    return state;
}

}  // namespace corvalind
