#pragma once
// The update manifest:
//   {"version":"1.0.3","notes":…,"pub_date":…,
//    "platforms":{"linux-x86_64":{"url":"https://…","signature":"…"}}}
// "signature" is the standard base64 of the package's `.minisig` file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/app_config.hpp"

namespace corvalind {

inline constexpr std::size_t k_manifest_size_cap = 1u << 20;

// What a manifest offers for this platform, when it is newer than ours.
struct UpdateOffer {
    std::string version;  // as the manifest writes it
    std::optional<std::string> note;  // "notes"; nothing when absent or null
    std::string url;
    std::string signature;
};

// "linux-" + the machine name (uname), e.g. "linux-x86_64".
std::string update_platform_key();

// Nothing when the manifest offers no newer version than `running`; the
// platform text when a newer one has no entry for `platform_key`; the
// manifest text for anything malformed.
Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view body, const SemanticVersion& running,
                                                        std::string_view platform_key);

}  // namespace corvalind
