#include "lib/settings/language.hpp"

#include "lib/settings/settings.hpp"

namespace corvalind {

std::string current_language() {
    auto map = load_settings();
    auto it = map.find("language");
    if (it != map.end() && (it->second == "fr" || it->second == "zh" || it->second == "en"))
        return it->second.get<std::string>();
    return "en";
}

}  // namespace corvalind
