/*
 * Turns a request path into a complete response from the embedded, Brotli-compressed assets. The
 * request function looks the path up, unpacks the asset in full, and only then works out the
 * content type, because the signature check needs the unpacked bytes. A path ending in ".html"
 * also gets a security policy built from the configured text and the script hashes. An unknown
 * path and a damaged asset each return early with their own status and error text, so neither
 * carries a body.
 */
#include "lib/app/page_serving.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstdint>

namespace corvalind {

namespace {

using namespace std::literals;

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

// Module scripts run only under a JavaScript type.
constexpr std::array k_types_by_extension = {
    TypeByExtension{".html", "text/html; charset=utf-8"},
    TypeByExtension{".js", "text/javascript; charset=utf-8"},
    TypeByExtension{".mjs", "text/javascript; charset=utf-8"},
    TypeByExtension{".css", "text/css; charset=utf-8"},
    TypeByExtension{".json", "application/json"},
    TypeByExtension{".txt", "text/plain; charset=utf-8"},
    TypeByExtension{".woff2", "font/woff2"},
    TypeByExtension{".woff", "font/woff"},
    TypeByExtension{".ttf", "font/ttf"},
    TypeByExtension{".otf", "font/otf"},
    TypeByExtension{".svg", "image/svg+xml"},
    TypeByExtension{".png", "image/png"},
    TypeByExtension{".jpg", "image/jpeg"},
    TypeByExtension{".jpeg", "image/jpeg"},
    TypeByExtension{".gif", "image/gif"},
    TypeByExtension{".webp", "image/webp"},
    TypeByExtension{".ico", "image/x-icon"},
    TypeByExtension{".wasm", "application/wasm"},
};

// The bytes expected at a fixed offset; the offset is not always 0, since WebP has its mark after
// the 8 bytes of the RIFF tag and length.
struct TypeBySignature {
    std::size_t offset;
    std::string_view signature;
    std::string_view type;
};

// The "sv" suffix keeps the length of a literal with a zero byte: without it "\0asm" would become
// an empty signature, which matches every input.
constexpr std::array k_types_by_signature = {
    TypeBySignature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    TypeBySignature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    TypeBySignature{0, "GIF8"sv, "image/gif"},
    TypeBySignature{8, "WEBP"sv, "image/webp"},
    TypeBySignature{0, "wOF2"sv, "font/woff2"},
    TypeBySignature{0, "wOFF"sv, "font/woff"},
    TypeBySignature{0, "%PDF-"sv, "application/pdf"},
    TypeBySignature{0, "\0asm"sv, "application/wasm"},
};

// The length test comes first, since the subtraction would wrap for a text shorter than the tail.
bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string content_type_for(std::string_view path, std::string_view bytes) {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    // The match is case-sensitive: "a.PNG" finds no row here and is left to the signatures.
    for (const auto& row : k_types_by_extension)
        if (ends_with(name, row.extension)) return std::string(row.type);
    // The size test must precede substr, which throws when the offset lies past the end.
    for (const auto& row : k_types_by_signature)
        if (bytes.size() >= row.offset + row.signature.size() &&
            bytes.substr(row.offset, row.signature.size()) == row.signature)
            return std::string(row.type);
    return "application/octet-stream";
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return error("out of memory");
    std::string out;
    const uint8_t* next_in = asset.brotli.data();
    size_t available_in = asset.brotli.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The decoder has all its input from the start, so a request for more input means a truncated
    // stream; it ends the loop and counts as damage.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        const size_t used = out.size();
        // Grows by four times the compressed size, at least 64 KiB: 10,000 bytes give a step of
        // 65,536, and 20,000 give 80,000.
        out.resize(used + std::max<size_t>(asset.brotli.size() * 4, 64 * 1024));
        size_t available_out = out.size() - used;
        auto* next_out = reinterpret_cast<uint8_t*>(out.data() + used);
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Cuts off what the decoder left unfilled, so the next round appends right after the real
        // data.
        out.resize(out.size() - available_out);
    }
    // Bytes after the end of the stream make it just as invalid as a short one.
    const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    BrotliDecoderDestroyInstance(state);
    if (!complete) return error("the embedded file " + std::string(asset.path) + " is damaged");
    return out;
}

std::string page_content_security_policy(const AppContext& context, std::string_view page_path) {
    // script-src has to stay the last directive, because the hashes below are appended to its
    // source list.
    std::string policy = context.config.content_security_policy + "; script-src 'self'";
    if (context.assets) {
        for (std::string_view hash : context.assets->script_hashes) (policy += ' ') += hash;
        for (std::string_view hash : context.assets->inline_hashes(page_path)) (policy += ' ') += hash;
    }
    return policy;
}

PageResponse serve_page_request(const AppContext& context, std::string_view path) {
    PageResponse response;
    const EmbeddedAsset* asset = context.assets ? context.assets->find(path) : nullptr;
    if (!asset) {
        response.status = PageStatus::NotFound;
        response.error = "not found";
        return response;
    }
    auto bytes = decompress_asset(*asset);
    if (!bytes) {
        response.status = PageStatus::Failed;
        response.error = bytes.error();
        return response;
    }
    response.status = PageStatus::Served;
    response.body = std::move(bytes).value();
    response.content_type = content_type_for(path, response.body);
    if (ends_with(path, ".html")) response.content_security_policy = page_content_security_policy(context, path);
    return response;
}

}  // namespace corvalind
