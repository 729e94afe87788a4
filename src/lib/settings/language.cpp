/*
 * Answers which of three interface languages applies and keeps the answer in one atomic byte. The
 * first question reads the settings file, and only without a usable choice there does it turn to
 * the environment's locale. Later questions just map the byte back to its code, unless it is
 * stored anew or reset in between.
 */
#include "lib/settings/language.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "base/text_case.hpp"
#include "lib/settings/settings.hpp"

namespace corvalind {

namespace {

// 0 not yet known, then the index of the code.
constexpr std::array<std::string_view, 4> k_cached_codes = {"", "en", "fr", "zh"};
// Relaxed order is enough: the byte is the whole answer and publishes no other data.
std::atomic<std::uint8_t> g_language_cache{0};

// The numbers must match the positions in k_cached_codes; 0 is never returned, so a stored answer
// cannot look unknown.
std::uint8_t cache_value(std::string_view code) {
    if (code == "fr") return 2;
    if (code == "zh") return 3;
    return 1;
}

std::string stored_language() {
    SettingsMap map = load_settings();
    auto it = map.find("language");
    if (it == map.end() || !it->second.is_string()) return {};
    const auto& code = it->second.get_ref<const std::string&>();
    // An unsupported stored code counts as no choice, so the locale decides.
    return code == "en" || code == "fr" || code == "zh" ? code : std::string();
}

}  // namespace

std::string locale_name_from_environment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

std::string language_of_locale(std::string_view locale_name) {
    const std::string language = ascii_lower(locale_name.substr(0, locale_name.find_first_of("-_.@")));
    return language == "fr" || language == "zh" ? language : "en";
}

std::string current_language() {
    std::uint8_t cached = g_language_cache.load(std::memory_order_relaxed);
    if (cached == 0) {
        std::string code = stored_language();
        if (code.empty()) code = language_of_locale(locale_name_from_environment());
        // Only while still unknown: a set_language meanwhile keeps its code.
        std::uint8_t expected = 0;
        const std::uint8_t worked_out = cache_value(code);
        // A failed exchange leaves the other thread's code in expected, so cached is 1 to 3 either
        // way.
        cached = g_language_cache.compare_exchange_strong(expected, worked_out, std::memory_order_relaxed) ? worked_out
                                                                                                           : expected;
    }
    return std::string(k_cached_codes[cached]);
}

void remember_language(std::string_view code) { g_language_cache.store(cache_value(code), std::memory_order_relaxed); }

void forget_language_for_tests() { g_language_cache.store(0, std::memory_order_relaxed); }

}  // namespace corvalind
