// Build-time generator of the embedded page table: reads the page build's
// output folder and writes one C++ source holding every file as one brotli
// stream, the sorted script hash sources, the inline-script map and two
// perfect-hash lookups by exact path.
//
//   corvalind_asset_gen <page build folder> <output .cpp>

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/embedded_assets.hpp"

namespace fs = std::filesystem;

namespace {

struct PageFile {
    std::string path;  // "/assets/wheel-….js"
    std::string bytes;
    std::string brotli;
};

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "corvalind_asset_gen: %s\n", text.c_str());
    std::exit(1);
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string brotli_compress(const std::string& bytes, const std::string& path) {
    const BrotliEncoderMode mode = ends_with(path, ".woff2") ? BROTLI_MODE_FONT : BROTLI_MODE_TEXT;
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        fail("brotli failed on " + path);
    out.resize(size);
    return out;
}

// "'sha256-" + base64 of the digest + "'"
std::string hash_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Bodies of the <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> scripts;
    const std::string folded = lower(html);
    size_t at = 0;
    while ((at = folded.find("<script", at)) != std::string::npos) {
        const size_t tag_end = folded.find('>', at);
        if (tag_end == std::string::npos) break;
        const size_t close = folded.find("</script", tag_end);
        if (close == std::string::npos) break;
        const std::string_view tag(folded.data() + at, tag_end - at);
        const bool external =
            tag.find(" src=") != std::string_view::npos || tag.find(" src ") != std::string_view::npos;
        if (!external) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close;
    }
    return scripts;
}

struct PerfectTable {
    std::uint32_t seed = 0;
    std::vector<int> slots;  // index into the keys, -1 when empty; size a power of two
};

// Finds a seed under which every key lands in a slot of its own.
PerfectTable build_perfect_table(const std::vector<std::string>& keys) {
    size_t size = 8;
    while (size < keys.size() * 2) size *= 2;
    for (;; size *= 2) {
        for (std::uint32_t seed = 0; seed < 200000; ++seed) {
            std::vector<int> slots(size, -1);
            bool clash = false;
            for (size_t i = 0; i < keys.size() && !clash; ++i) {
                int& slot = slots[corvalind::embedded_path_hash(seed, keys[i]) & (size - 1)];
                clash = slot >= 0;
                slot = int(i);
            }
            if (!clash) return {seed, std::move(slots)};
        }
    }
}

std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out << "0x" << hex[b >> 4] << hex[b & 15] << ',' << ((i % 24 == 23) ? '\n' : ' ');
    }
}

void write_slots(std::ostream& out, const char* name, const PerfectTable& table) {
    out << "constexpr std::uint32_t " << name << "_seed = " << table.seed << "u;\n";
    out << "constexpr std::int16_t " << name << "_slots[" << table.slots.size() << "] = {";
    for (size_t i = 0; i < table.slots.size(); ++i) out << (i ? ", " : "") << table.slots[i];
    out << "};\n\n";
}

std::string generate(const std::vector<PageFile>& files, const std::vector<std::string>& script_hashes,
                     const std::map<std::string, std::vector<std::string>>& inline_hashes) {
    std::ostringstream out;
    out << "// Generated by corvalind_asset_gen from the page build. Do not edit.\n"
           "#include <cstdint>\n\n#include \"config/embedded_assets.hpp\"\n\n"
           "namespace corvalind {\n\nnamespace {\n\n";

    for (size_t i = 0; i < files.size(); ++i) {
        out << "// " << files[i].path << ": " << files[i].bytes.size() << " bytes\n";
        out << "alignas(16) constexpr unsigned char k_file_" << i << "[] = {\n";
        write_bytes(out, files[i].brotli);
        out << "};\n\n";
    }

    out << "constexpr EmbeddedAsset k_entries[] = {\n";
    for (size_t i = 0; i < files.size(); ++i)
        out << "    {" << cpp_string(files[i].path) << ", {k_file_" << i << ", sizeof k_file_" << i << "}},\n";
    out << "};\n\n";

    out << "constexpr std::string_view k_script_hashes[] = {\n";
    for (const std::string& h : script_hashes) out << "    " << cpp_string(h) << ",\n";
    if (script_hashes.empty()) out << "    \"\",\n";
    out << "};\n\n";

    std::vector<std::string> paths;
    for (const PageFile& f : files) paths.push_back(f.path);
    write_slots(out, "k_entry", build_perfect_table(paths));

    // The inline-script map: one list per HTML page.
    std::vector<std::string> pages;
    size_t list = 0;
    for (const auto& [page, hashes] : inline_hashes) {
        pages.push_back(page);
        out << "constexpr std::string_view k_inline_" << list++ << "[] = {";
        for (const std::string& h : hashes) out << cpp_string(h) << ", ";
        if (hashes.empty()) out << "\"\"";
        out << "};\n";
    }
    out << "\nstruct InlineScripts {\n    std::string_view page;\n    std::span<const std::string_view> "
           "hashes;\n};\n\n";
    out << "constexpr InlineScripts k_inline_pages[] = {\n";
    list = 0;
    for (const auto& [page, hashes] : inline_hashes) {
        out << "    {" << cpp_string(page) << ", std::span<const std::string_view>(k_inline_" << list++ << ", "
            << hashes.size() << ")},\n";
    }
    if (inline_hashes.empty()) out << "    {\"\", {}},\n";
    out << "};\n\n";
    write_slots(out, "k_inline", build_perfect_table(pages));

    out << "const EmbeddedAsset* lookup_entry(std::string_view path) {\n"
           "    const int slot = k_entry_slots[embedded_path_hash(k_entry_seed, path) & (std::size(k_entry_slots) - "
           "1)];\n"
           "    return slot >= 0 && k_entries[slot].path == path ? &k_entries[slot] : nullptr;\n"
           "}\n\n"
           "std::span<const std::string_view> lookup_inline(std::string_view page) {\n"
           "    const int slot = k_inline_slots[embedded_path_hash(k_inline_seed, page) & (std::size(k_inline_slots) - "
           "1)];\n"
           "    if (slot < 0 || k_inline_pages[slot].page != page) return {};\n"
           "    return k_inline_pages[slot].hashes;\n"
           "}\n\n"
           "}  // namespace\n\n"
           "EmbeddedAssetTable embedded_asset_table() {\n"
           "    return EmbeddedAssetTable{lookup_entry, k_entries, std::span<const std::string_view>(k_script_hashes, "
        << script_hashes.size()
        << "), lookup_inline};\n"
           "}\n\n"
           "}  // namespace corvalind\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: corvalind_asset_gen <page build folder> <output .cpp>");
    if (sodium_init() < 0) fail("libsodium failed to start");
    const fs::path root = argv[1];
    if (!fs::is_directory(root)) fail("no page build at " + root.string());

    std::vector<PageFile> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        PageFile f;
        f.path = "/" + fs::relative(item.path(), root).generic_string();
        f.bytes = read_file(item.path());
        files.push_back(std::move(f));
    }
    if (files.empty()) fail("the page build at " + root.string() + " is empty");
    std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; });

    std::vector<std::string> script_hashes;
    std::map<std::string, std::vector<std::string>> inline_hashes;
    for (PageFile& f : files) {
        f.brotli = brotli_compress(f.bytes, f.path);
        if (ends_with(f.path, ".js")) script_hashes.push_back(hash_source(f.bytes));
        if (ends_with(f.path, ".html")) {
            auto& hashes = inline_hashes[f.path];
            for (const std::string& script : inline_scripts(f.bytes)) hashes.push_back(hash_source(script));
            std::sort(hashes.begin(), hashes.end());
        }
    }
    std::sort(script_hashes.begin(), script_hashes.end());

    const std::string source = generate(files, script_hashes, inline_hashes);
    const fs::path output = argv[2];
    // Rewrite only on change, so that an unchanged page build recompiles nothing.
    if (fs::exists(output) && read_file(output) == source) return 0;
    fs::create_directories(output.parent_path());
    const fs::path temporary = output.string() + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << source;
        if (!out.flush()) fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, output);
    return 0;
}
