/*
 * Feeds update manifests as JSON text to read_update_manifest and checks which of three results
 * comes back: an offer, success without an offer, or an error text. Each table row is judged
 * against the running version 1.0.2 and a fixed platform key, so the outcome doesn't depend on the
 * machine. A second test checks the form of the key made for the machine itself.
 */
#include "lib/update/update_manifest.hpp"

#include <gtest/gtest.h>

#include "lib/update/update_texts.hpp"

namespace corvalind {
namespace {

constexpr const char* k_platform = "linux-x86_64";

// `extra` is pasted in raw after the version, so it must be empty or begin with its own comma; an
// empty one gives a manifest without notes.
std::string manifest(const std::string& version, const std::string& extra = R"(,"notes":"Faster wheel")") {
    return R"({"version":")" + version + R"(")" + extra +
           R"(,"pub_date":"2026-12-01T10:00:00Z","platforms":{"linux-x86_64":{"url":"https://u.test/p.tar.gz","signature":"c2ln"}}})";
}

TEST(UpdateManifestTest, OffersOnlyNewerVersionsWithTheirEntry) {
    const SemanticVersion running = *SemanticVersion::parse("1.0.2");
    const std::string bad = update_text::k_bad_manifest;
    const std::string no_platform = "the platform `linux-x86_64` was not found in the response `platforms` object";
    struct Case {
        const char* name;
        std::string body;
        // Without a value here and with an empty `failure`, the read must succeed and offer
        // nothing, as 1.0.1 does against 1.0.2.
        std::optional<std::string> version;  // offered
        std::optional<std::string> note;
        std::string failure;  // empty: no failure
    } cases[] = {
        {"newer by number, not by text", manifest("1.0.10"), "1.0.10", "Faster wheel", ""},
        {"same version", manifest("1.0.2"), std::nullopt, std::nullopt, ""},
        {"older", manifest("1.0.1"), std::nullopt, std::nullopt, ""},
        {"pre-release of ours is older", manifest("1.0.2-rc.1"), std::nullopt, std::nullopt, ""},
        {"notes absent", manifest("1.1.0", ""), "1.1.0", std::nullopt, ""},
        {"notes null", manifest("1.1.0", R"(,"notes":null)"), "1.1.0", std::nullopt, ""},
        {"notes not text", manifest("1.1.0", R"(,"notes":5)"), std::nullopt, std::nullopt, bad},
        {"not JSON", "<html>oops</html>", std::nullopt, std::nullopt, bad},
        {"not an object", "[1]", std::nullopt, std::nullopt, bad},
        {"no version", R"({"platforms":{}})", std::nullopt, std::nullopt, bad},
        {"version not semantic", manifest("v1.0.3"), std::nullopt, std::nullopt, bad},
        {"version a number", R"({"version":3})", std::nullopt, std::nullopt, bad},
        {"other platform only",
         R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://u","signature":"s"}}})", std::nullopt,
         std::nullopt, no_platform},
        {"no platforms", R"({"version":"2.0.0"})", std::nullopt, std::nullopt, bad},
        {"entry without signature", R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://u"}}})",
         std::nullopt, std::nullopt, bad},
        {"older needs no entry", R"({"version":"1.0.0"})", std::nullopt, std::nullopt, ""},
        {"over 1 MiB", manifest("2.0.0", R"(,"pad":")" + std::string(k_manifest_size_cap, 'x') + "\""), std::nullopt,
         std::nullopt, bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto offer = read_update_manifest(c.body, running, k_platform);
        // An error has no offer to look into, so these rows end here.
        if (!c.failure.empty()) {
            ASSERT_FALSE(offer.ok());
            EXPECT_EQ(offer.error(), c.failure);
            continue;
        }
        ASSERT_TRUE(offer.ok()) << offer.error();
        // The outer result says whether the manifest could be read, the inner optional whether it
        // holds an update.
        ASSERT_EQ(offer->has_value(), c.version.has_value());
        if (!c.version) continue;
        EXPECT_EQ((*offer)->version, *c.version);
        EXPECT_EQ((*offer)->note, c.note);
        EXPECT_EQ((*offer)->url, "https://u.test/p.tar.gz");
        EXPECT_EQ((*offer)->signature, "c2ln");
    }
}

TEST(UpdateManifestTest, PlatformKeyIsLinuxAndTheMachineName) {
    const std::string key = update_platform_key();
    EXPECT_TRUE(key.starts_with("linux-")) << key;
    // "linux-" is six characters long, so a longer key has some machine name after it.
    EXPECT_GT(key.size(), 6u);
}

}  // namespace
}  // namespace corvalind
