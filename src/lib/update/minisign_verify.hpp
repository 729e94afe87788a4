#pragma once
// minisign signatures, checked with libsodium. Only prehashed signatures are
// accepted ("ED": Ed25519 over the BLAKE2b-512 hash of the file), so a
// package of any size is hashed as it arrives and never held in memory; the
// trusted comment's global signature is checked too, so the comment cannot
// be swapped. Every failure is one of two texts: the different-key text when
// the signature names another key id, else the verification-failed text.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

using Blake2b512 = std::array<std::uint8_t, 64>;

// `text` is the standard base64 of the two-line `.pub` file.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// `text` is the standard base64 of the four-line `.minisig` file.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The different-key text when the signature names another key.
Status check_signature_key(const MinisignPublicKey& key, const MinisignSignature& signature);

// Key id, the file's signature over its hash, then the global signature.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, const Blake2b512& file_hash);

// BLAKE2b-512 over the pieces given, in order.
class PrehashState {
public:
    PrehashState();
    ~PrehashState();
    PrehashState(const PrehashState&) = delete;
    PrehashState& operator=(const PrehashState&) = delete;

    void update(std::span<const std::uint8_t> piece);
    Blake2b512 finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace corvalind
