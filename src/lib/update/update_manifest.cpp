/*
 * Turns the manifest text fetched by the updater into an offer, nothing, or an error. The checks
 * run in a fixed order: size, JSON, version, notes, the version comparison, and last the entry for
 * this platform. A manifest that is not newer therefore ends the reading before its platforms are
 * looked at.
 */
#include "lib/update/update_manifest.hpp"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "lib/update/update_texts.hpp"

namespace corvalind {
namespace {

// Null stands for both an absent member and one of another type. The pointer leads into `object`,
// so it is valid only while that JSON value lives.
const std::string* string_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::string update_platform_key() {
    struct utsname name {};
    if (::uname(&name) != 0) return "linux-unknown";
    return std::string("linux-") + name.machine;
}

Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view body, const SemanticVersion& running,
                                                        std::string_view platform_key) {
    const Error malformed = error(update_text::k_bad_manifest);
    if (body.size() > k_manifest_size_cap) return malformed;
    // With exceptions off, bad JSON comes back as a discarded value, which the object test below
    // turns away.
    const nlohmann::json manifest = nlohmann::json::parse(body, nullptr, false);
    if (!manifest.is_object()) return malformed;

    const std::string* version = string_member(manifest, "version");
    if (!version) return malformed;
    auto offered = SemanticVersion::parse(*version);
    if (!offered) return malformed;

    // Checked ahead of the version comparison, so a note that is a number makes even an old
    // manifest malformed.
    std::optional<std::string> note;
    if (auto notes = manifest.find("notes"); notes != manifest.end() && !notes->is_null()) {
        if (!notes->is_string()) return malformed;
        note = notes->get<std::string>();
    }
    // Equal versions count as no update: running 1.0.3 and offered 1.0.3 gives an empty optional,
    // which is a success.
    if (!(*offered > running)) return std::optional<UpdateOffer>();

    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) return malformed;
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end())
        return error("the platform `" + std::string(platform_key) +
                     "` was not found in the response `platforms` object");
    if (!entry->is_object()) return malformed;
    const std::string* url = string_member(*entry, "url");
    const std::string* signature = string_member(*entry, "signature");
    if (!url || !signature) return malformed;
    // The signature goes on still encoded; the install parses it.
    return std::optional<UpdateOffer>(UpdateOffer{*version, std::move(note), *url, *signature});
}

}  // namespace corvalind
