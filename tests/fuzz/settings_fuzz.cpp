// settings.json content: parsing never throws, and what is kept can be written back.

#include "fuzz_support.hpp"
#include "lib/settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const SettingsMap map = parse_settings({reinterpret_cast<const char*>(data), size});
    std::string written;
    try {
        written = serialize_settings(map);
    } catch (const nlohmann::json::exception&) {
        return 0;  // a text value that is no valid UTF-8: save_setting stores nothing
    }
    fuzz::require(parse_settings(written) == map, "what is written reads back the same");
    return 0;
}
