/*
 * Parses minisign public keys and detached signatures from base64 text, and checks a signature
 * against the BLAKE2b-512 hash of a file. The file goes piece by piece into PrehashState, and the
 * digest from its finish goes to verify_minisign with the parsed key and signature. Both parsers
 * decode twice: the outer base64 gives a text file, and the data lines inside it are base64 again,
 * each with one fixed size.
 */
#include "lib/update/minisign_verify.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/base64.hpp"
#include "lib/update/update_texts.hpp"

namespace corvalind {
namespace {

constexpr std::string_view k_untrusted_prefix = "untrusted comment: ";
constexpr std::string_view k_trusted_prefix = "trusted comment: ";
// Tag, key id and key sit at offsets 0, 2 and 10 of 42 bytes. The signature line has the same
// layout with 64 bytes at the end, 74 in all.
constexpr std::size_t k_key_line_size = 2 + 8 + 32;
constexpr std::size_t k_signature_line_size = 2 + 8 + 64;

Error verification_failed() { return error(update_text::k_verification_failed); }

// sodium_init gives 1 when the library is already set up, so only a negative result is a failure.
// The static runs it once, even under concurrent first calls, and remembers a failure.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The file's lines without their "\n" or "\r\n"; a last line may lack its end.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into `text`, so its owner must outlive them. "a\r\nb\n" gives "a" and "b";
    // "a\n\n" gives "a" and an empty line, which counts as a line in the parsers' exact checks.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text, std::size_t expected_size) {
    auto bytes = base64_decode(text);
    if (!bytes || bytes->size() != expected_size) return std::nullopt;
    return std::move(bytes).value();
}

std::optional<std::string> decode_text(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Checks no bounds: `from` must hold offset + N bytes. The parsers ensure this through decode's
// exact size, as in 10 + 64 = 74.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& from, std::size_t offset) {
    std::copy_n(from.begin() + std::ptrdiff_t(offset), N, out.begin());
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    const auto file = decode_text(text);
    if (!file) return error(update_text::k_invalid_pubkey);
    const auto lines = split_lines(*file);
    if (lines.size() != 2 || !lines[0].starts_with(k_untrusted_prefix)) return error(update_text::k_invalid_pubkey);
    const auto line = decode(lines[1], k_key_line_size);
    // A key's tag is "Ed", unlike the "ED" a signature must carry.
    if (!line || (*line)[0] != 'E' || (*line)[1] != 'd') return error(update_text::k_invalid_pubkey);
    MinisignPublicKey key;
    copy_into(key.key_id, *line, 2);
    copy_into(key.key, *line, 10);
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const auto file = decode_text(text);
    if (!file) return verification_failed();
    const auto lines = split_lines(*file);
    if (lines.size() != 4 || !lines[0].starts_with(k_untrusted_prefix) || !lines[2].starts_with(k_trusted_prefix))
        return verification_failed();
    const auto line = decode(lines[1], k_signature_line_size);
    const auto global = decode(lines[3], 64);
    // "Ed" is the legacy form, a signature over the whole file: refused.
    if (!line || !global || (*line)[0] != 'E' || (*line)[1] != 'D') return verification_failed();
    MinisignSignature signature;
    copy_into(signature.key_id, *line, 2);
    copy_into(signature.signature, *line, 10);
    // The prefix is cut off because the global signature covers only the comment's own text.
    signature.trusted_comment = std::string(lines[2].substr(k_trusted_prefix.size()));
    copy_into(signature.global_signature, *global, 0);
    return signature;
}

Status check_signature_key(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (key.key_id != signature.key_id) return error(update_text::k_different_key);
    return {};
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, const Blake2b512& file_hash) {
    // Comes first so that a wrong key gets its own text and not the general failure.
    CV_TRY(check_signature_key(key, signature));
    if (!sodium_ready()) return verification_failed();
    if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(), key.key.data()) !=
        0)
        return verification_failed();
    // The signed message is the 64 signature bytes followed directly by the comment, so a 20-byte
    // comment makes 84 bytes.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0)
        return verification_failed();
    return {};
}

struct PrehashState::State {
    crypto_generichash_state hash;
};

PrehashState::PrehashState() : m_state(std::make_unique<State>()) {
    (void)sodium_ready();
    // No key means the plain hash. The output length is part of BLAKE2b's parameters, so it must
    // equal the 64 bytes that finish asks for.
    crypto_generichash_init(&m_state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

PrehashState::~PrehashState() = default;

void PrehashState::update(std::span<const std::uint8_t> piece) {
    crypto_generichash_update(&m_state->hash, piece.data(), piece.size());
}

// Ends the hash state: call it once, after the last update.
Blake2b512 PrehashState::finish() {
    Blake2b512 out{};
    crypto_generichash_final(&m_state->hash, out.data(), out.size());
    return out;
}

}  // namespace corvalind
