/*
 * Gathers the current settings into a record, writes it as JSON and sends it to the pages.
 * Building, serialising and sending are separate steps, so a caller can stop at the record or the
 * text; emit_current_state runs them all.
 */
#include "lib/app/state_snapshot.hpp"

#include "lib/settings/language.hpp"
#include "lib/settings/settings.hpp"

namespace corvalind {

StateSnapshot build_state_snapshot(const AppState&) {
    StateSnapshot s;
    s.sounds = setting_sounds();
    s.suffix_out = setting_suffix_out();
    s.theme = setting_theme();
    s.appearance = setting_appearance();
    s.language = current_language();
    return s;
}

nlohmann::ordered_json state_snapshot_json(const StateSnapshot& s) {
    nlohmann::ordered_json j;
    j["sounds"] = s.sounds;
    j["suffix_out"] = s.suffix_out;
    j["theme"] = s.theme;
    j["appearance"] = s.appearance;
    j["language"] = s.language;
    j["platform"] = s.platform;
    return j;
}

// dump throws on text that is not valid UTF-8; the exception becomes an ordinary error here.
Result<std::string> serialize_state_snapshot(const StateSnapshot& s) {
    try {
        return state_snapshot_json(s).dump();
    } catch (const nlohmann::json::exception& e) {
        return error(e.what());
    }
}

Status emit_state_to_all(const AppHandle& app, const StateSnapshot& snapshot) {
    auto json = CV_TRY(serialize_state_snapshot(snapshot));
    return app.shell().emit_to_all("cv:state", json);
}

Status emit_state(const AppHandle& app, const StateSnapshot& snapshot) { return emit_state_to_all(app, snapshot); }

void emit_current_state(const AppHandle& app) {
    // The guard lives to the end of the function, so the send still happens under the lock.
    auto locked = app.state->lock();
    (void)emit_state(app, build_state_snapshot(*locked));
}

}  // namespace corvalind
