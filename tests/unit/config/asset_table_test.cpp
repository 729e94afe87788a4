// The embedded page table against the page build it was generated from.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string_view>

using namespace std::literals;

#include "config/app_config.hpp"
#include "lib/app/page_serving.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

// Checks the embedded table from two sides: against the files on disk under this directory, and
// outwards from the window pages, through the stylesheets they name to the fonts. Each test takes
// its own table and looks paths up with find(), decompressing an asset where its content matters.
// The tests share no changing state, but the comparison with the disk needs the page build to
// exist.
const fs::path k_page_build = fs::path(CORVALIND_BUILD_DIR) / "web" / "dist";

// Keys take the form of the table's paths: assets/a.js below the build directory becomes
// /assets/a.js. A missing directory makes the iterator throw, which fails the test.
std::map<std::string, std::string> page_build_files() {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(k_page_build)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        files["/" + fs::relative(item.path(), k_page_build).generic_string()] = {std::istreambuf_iterator<char>(in),
                                                                                 std::istreambuf_iterator<char>()};
    }
    return files;
}

// A missing path, a failed decompression and an empty file all give an empty string, so callers
// can't tell them apart.
std::string served(const EmbeddedAssetTable& table, std::string_view path) {
    const EmbeddedAsset* asset = table.find(path);
    if (!asset) return {};
    auto bytes = decompress_asset(*asset);
    return bytes ? *bytes : std::string();
}

// Absolute paths a page or stylesheet names: src, href and url(…).
std::vector<std::string> named_paths(const std::string& text) {
    // Group 1 is a double-quoted src or href, group 2 a url() with or without quotes; paths
    // without a leading slash are passed over. The re delimiter is needed because the pattern
    // itself contains )", which would end a plain raw string.
    static const std::regex reference(R"re((?:src|href)="(/[^"]*)"|url\(['"]?(/[^'")]*)['"]?\))re");
    std::vector<std::string> paths;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it)
        paths.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    return paths;
}

TEST(AssetTable, HoldsEveryFileOfThePageBuildByteForByte) {
    const EmbeddedAssetTable table = embedded_asset_table();
    const auto files = page_build_files();
    ASSERT_FALSE(files.empty());
    // Equal counts, plus a hit for each file below, also rule out entries with no file behind
    // them.
    ASSERT_EQ(table.entries.size(), files.size());
    for (const auto& [path, bytes] : files) {
        SCOPED_TRACE(path);
        const EmbeddedAsset* asset = table.find(path);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->path, path);
        auto decompressed = decompress_asset(*asset);
        ASSERT_TRUE(decompressed.ok()) << decompressed.error();
        EXPECT_TRUE(*decompressed == bytes);
    }
}

TEST(AssetTable, ResolvesEveryWindowPageAndEveryFileAPageNames) {
    const EmbeddedAssetTable table = embedded_asset_table();
    std::set<std::string> named;
    for (const WindowDefinition& window : window_table()) {
        const std::string page = "/" + window.page;
        SCOPED_TRACE(page);
        const std::string html = served(table, page);
        ASSERT_FALSE(html.empty());
        const auto paths = named_paths(html);
        // Its own script, the shared module and the shared stylesheet.
        EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
            // The hyphen ends the label: for wheel, /assets/wheel-x.js counts and
            // /assets/wheels-x.js does not.
            return p.starts_with("/assets/" + window.label + "-") && p.ends_with(".js");
        }));
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                                [](const std::string& p) { return p.starts_with("/assets/i18n-"); }),
                  2);
        named.insert(paths.begin(), paths.end());
    }
    // Walks a copy because the body inserts into named; a stylesheet found inside another is not
    // opened in turn.
    for (const std::string& path : std::set<std::string>(named)) {
        if (!path.ends_with(".css")) continue;
        for (const std::string& inner : named_paths(served(table, path))) named.insert(inner);
    }
    // The lookup loop below passes however few paths were collected, so these two fonts must have
    // turned up.
    EXPECT_TRUE(named.count("/fonts/archivo-latin-wdth-normal.woff2"));
    EXPECT_TRUE(named.count("/fonts/bricolage-grotesque-latin-wght-normal.woff2"));
    for (const std::string& path : named) EXPECT_NE(table.find(path), nullptr) << path;
    EXPECT_NE(table.find("/fonts/OFL-archivo.txt"), nullptr);
    EXPECT_NE(served(table, "/fonts/OFL-archivo.txt").find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
}

TEST(AssetTable, MatchesOnlyTheExactPath) {
    const EmbeddedAssetTable table = embedded_asset_table();
    // The sv suffix keeps the trailing NUL, 12 characters instead of 11; as a plain literal it
    // would shrink to /wheel.html and be found.
    for (std::string_view path : std::initializer_list<std::string_view>{
             "/", "", "/Wheel.html", "/WHEEL.HTML", "wheel.html", "/wheel.html/", "/wheel.htm", "//wheel.html",
             "/wheel.html\0"sv, "/index.html", "/assets/", "/fonts"}) {
        EXPECT_EQ(table.find(path), nullptr) << path;
    }
    EXPECT_NE(table.find("/wheel.html"), nullptr);
}

TEST(AssetTable, ListsOneSortedHashSourcePerScript) {
    const EmbeddedAssetTable table = embedded_asset_table();
    const auto scripts = std::count_if(table.entries.begin(), table.entries.end(),
                                       [](const EmbeddedAsset& e) { return e.path.ends_with(".js"); });
    EXPECT_EQ(std::ptrdiff_t(table.script_hashes.size()), scripts);
    EXPECT_TRUE(std::is_sorted(table.script_hashes.begin(), table.script_hashes.end()));
    // A SHA-256 digest is 32 bytes, in base64 43 characters and one =. With sha256- (7) and two
    // quotes that makes 53.
    static const std::regex source(R"('sha256-[A-Za-z0-9+/]{43}=')");
    for (std::string_view hash : table.script_hashes) {
        EXPECT_EQ(hash.size(), 53u);
        EXPECT_TRUE(std::regex_match(std::string(hash), source)) << hash;
    }
    // No page carries an inline script; the map answers an empty list for anything.
    for (const WindowDefinition& window : window_table()) EXPECT_TRUE(table.inline_hashes("/" + window.page).empty());
    EXPECT_TRUE(table.inline_hashes("/nothing.html").empty());
}

}  // namespace
}  // namespace corvalind
