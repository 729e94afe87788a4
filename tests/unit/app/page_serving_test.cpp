// Serving the embedded pages: bytes, content types and the page policy.

#include "lib/app/page_serving.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

using namespace std::literals;

AppContext context_with(EmbeddedAssetTable table) { return build_app_context(table, IconSource{}); }

TEST(PageServing, AnswersHtmlWithThePolicyAndTheScriptHashes) {
    const AppContext context = context_with(embedded_asset_table());
    // Pins the length of the policy, so an edit that adds or drops text fails here even though the
    // comparison below is built from the same string.
    EXPECT_EQ(context.config.content_security_policy.size(), 119u);

    std::string expected = context.config.content_security_policy + "; script-src 'self'";
    // Appends a space and then the hash, in table order; the comparison below is exact, so order
    // and spacing count.
    for (std::string_view hash : context.assets->script_hashes) (expected += ' ') += hash;

    for (const WindowDefinition& window : context.config.windows) {
        SCOPED_TRACE(window.page);
        const PageResponse page = serve_page_request(context, "/" + window.page);
        ASSERT_EQ(page.status, PageStatus::Served) << page.error;
        EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
        EXPECT_EQ(page.content_security_policy, expected);
        EXPECT_TRUE(page.body.starts_with("<!doctype html>"));
    }
}

TEST(PageServing, TypesEveryOtherFileByExtensionWithoutAPolicy) {
    const AppContext context = context_with(embedded_asset_table());
    int checked = 0;
    for (const EmbeddedAsset& entry : context.assets->entries) {
        if (entry.path.ends_with(".html")) continue;
        SCOPED_TRACE(entry.path);
        const PageResponse file = serve_page_request(context, entry.path);
        ASSERT_EQ(file.status, PageStatus::Served);
        EXPECT_TRUE(file.content_security_policy.empty());
        // An extension outside the three named ones is expected as plain text, so a new asset type
        // needs its own branch here.
        const std::string_view expected = entry.path.ends_with(".js")      ? "text/javascript; charset=utf-8"
                                          : entry.path.ends_with(".css")   ? "text/css; charset=utf-8"
                                          : entry.path.ends_with(".woff2") ? "font/woff2"
                                                                           : "text/plain; charset=utf-8";
        EXPECT_EQ(file.content_type, expected);
        ++checked;
    }
    // Guards against a loop that passes because the table held too few files to check.
    EXPECT_GE(checked, 11);
}

TEST(PageServing, ContentTypeFallsBackToTheFirstBytes) {
    struct Case {
        const char* path;
        std::string bytes;
        const char* type;
    };
    // Entries with NUL bytes use the s suffix, or the string would end at the first NUL. For
    // index.mjs the extension decides with no bytes at all, while page.html.bak shows that the
    // last extension counts and that HTML is not recognised from its content.
    const Case cases[] = {
        {"/assets/picture", std::string("\x89PNG\r\n\x1a\n....", 12), "image/png"},
        {"/assets/photo.bin", "\xff\xd8\xff\xe0", "image/jpeg"},
        {"/assets/anim", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"/fonts/face", "wOF2\0\1\0\0"s, "font/woff2"},
        {"/fonts/face.WOFF2", "wOF2\0\1\0\0"s, "font/woff2"},
        {"/data/blob", "just bytes", "application/octet-stream"},
        {"/page.html.bak", "<!doctype html>", "application/octet-stream"},
        {"/index.mjs", "", "text/javascript; charset=utf-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

TEST(PageServing, RefusesUnknownPathsAndDamagedStreams) {
    static const unsigned char damaged[] = {0x1b, 0xff, 0x00, 0x42, 0x13};
    // Static, so the lambda below can name the array without capturing it.
    static const EmbeddedAsset entries[] = {{"/broken.html", damaged}};
    const EmbeddedAssetTable table{
        [](std::string_view path) { return path == "/broken.html" ? &entries[0] : nullptr; }, entries, {}, nullptr};
    const AppContext context = context_with(table);

    const PageResponse broken = serve_page_request(context, "/broken.html");
    EXPECT_EQ(broken.status, PageStatus::Failed);
    EXPECT_EQ(broken.error, "the embedded file /broken.html is damaged");
    EXPECT_TRUE(broken.body.empty());

    // No default page stands behind "/", the match is case-sensitive, and /wheel.html is unknown
    // because the lookup uses this one-entry table, not the real one.
    for (std::string_view path : {"/", "/Broken.html", "/wheel.html"})
        EXPECT_EQ(serve_page_request(context, path).status, PageStatus::NotFound) << path;
}

TEST(PageServing, TrailingBytesAfterTheStreamAreDamage) {
    const EmbeddedAssetTable table = embedded_asset_table();
    const EmbeddedAsset* page = table.find("/wheel.html");
    ASSERT_NE(page, nullptr);
    std::vector<unsigned char> longer(page->brotli.begin(), page->brotli.end());
    // The Brotli stream is complete before this byte, so a decoder that stopped at the end of the
    // stream without checking for leftovers would accept it.
    longer.push_back(0);
    EXPECT_FALSE(decompress_asset(EmbeddedAsset{page->path, longer}).ok());
    // One byte short, the stream cannot finish.
    std::vector<unsigned char> shorter(page->brotli.begin(), page->brotli.end() - 1);
    EXPECT_FALSE(decompress_asset(EmbeddedAsset{page->path, shorter}).ok());
}

}  // namespace
}  // namespace corvalind
