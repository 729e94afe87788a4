// The verifier against files signed by the real minisign with throw-away keys.

#include "lib/update/minisign_verify.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/base64.hpp"
#include "lib/update/update_texts.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::quoted;
using testing::TempDir;

// The verifier takes whole minisign files, comment lines included, wrapped once more in base64;
// this does that wrapping.
std::string base64_of(const std::string& text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Feeds the hash the way a download would, in pieces of a fixed size with a shorter last one:
// 300003 bytes in pieces of 4096 are 73 full pieces and one of 995. The piece size must not be
// zero, or the loop would never end.
Blake2b512 hash_in_pieces(const std::string& data, std::size_t piece) {
    PrehashState state;
    for (std::size_t i = 0; i < data.size(); i += piece)
        state.update(
            std::span(reinterpret_cast<const std::uint8_t*>(data.data()) + i, std::min(piece, data.size() - i)));
    return state.finish();
}

class MinisignVerifyTest : public ::testing::Test {
protected:
    // Makes two key pairs, a for the trusted signer and b for a stranger. The -W flag creates keys
    // without a password, so nothing waits for input. The tests need the minisign program; if it
    // cannot run, the assertions stop the test before its body.
    void SetUp() override {
        ASSERT_EQ(run("minisign -G -W -f -p " + quoted(dir / "a.pub") + " -s " + quoted(dir / "a.key")), 0);
        ASSERT_EQ(run("minisign -G -W -f -p " + quoted(dir / "b.pub") + " -s " + quoted(dir / "b.key")), 0);
        dir.write("package", std::string(300000, 'p') + "end");
    }

    // Returns the status of the shell, zero on success. The output is thrown away, and callers
    // quote their paths themselves.
    int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

    // The base64 `.minisig` of `file` signed with `key` ("a" or "b").
    std::string sign(const std::string& file, const std::string& key, const std::string& flags = "") {
        // The key is part of the file name, so the signatures of a and b for one file can lie side
        // by side.
        const auto sig = dir / (file + "." + key + ".minisig");
        // The check is an EXPECT because an ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(run("minisign -S " + flags + " -s " + quoted(dir / (key + ".key")) + " -m " + quoted(dir / file) +
                      " -x " + quoted(sig) + " -t 'corvalind 1.0.10'"),
                  0);
        return base64_of(dir.read(sig.filename().string()));
    }

    std::string public_key(const std::string& key) { return base64_of(dir.read(key + ".pub")); }

    // Runs the steps in the order key, signature, file. CV_TRY leaves with the first error, so a
    // case sees the text of the step that failed first.
    Status verify(const std::string& pub, const std::string& signature, const std::string& content) {
        auto key = CV_TRY(parse_minisign_public_key(pub));
        auto parsed = CV_TRY(parse_minisign_signature(signature));
        return verify_minisign(key, parsed, hash_in_pieces(content, 4096));
    }

    TempDir dir;
};

TEST_F(MinisignVerifyTest, SignaturesOfTheRealToolVerifyOrFailWithTheirText) {
    const std::string content = dir.read("package");
    const std::string good = sign("package", "a");
    // A proper signature of the same file, just by a key the verifier was not given. It gets a
    // text of its own, so the user can tell a changed key from a damaged file.
    const std::string by_other_key = sign("package", "b");
    // The -l flag asks for the older format, which signs the file itself and not its BLAKE2b hash.
    // The verifier is handed only the hash, so it has to refuse this format.
    const std::string legacy = sign("package", "a", "-l");

    std::string signature_file = dir.read("package.a.minisig");
    std::string other_comment = signature_file;
    other_comment.replace(other_comment.find("corvalind 1.0.10"), 16, "corvalind 9.9.99");
    // Eight characters are two whole base64 groups, so at most six bytes are lost from the end of
    // the signature text.
    const std::string truncated = good.substr(0, good.size() - 8);

    const char* failed = update_text::k_verification_failed;
    struct Case {
        const char* name;
        std::string signature;
        std::string content;
        const char* expected;  // nullptr: verifies
    } cases[] = {
        {"good", good, content, nullptr},
        {"tampered file", good, content.substr(0, content.size() - 1) + "x", failed},
        {"appended byte", good, content + "x", failed},
        {"tampered trusted comment", base64_of(other_comment), content, failed},
        {"other key", by_other_key, content, update_text::k_different_key},
        {"legacy signature", legacy, content, failed},
        {"truncated", truncated, content, failed},
        {"not base64", "!!!!", content, failed},
        {"empty", "", content, failed},
        {"two lines only", base64_of(signature_file.substr(0, signature_file.find("trusted comment:"))), content,
         failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is checked against key a, so only the signature and the content vary.
        Status result = verify(public_key("a"), c.signature, c.content);
        if (!c.expected)
            EXPECT_TRUE(result.ok()) << result.error();
        else
            EXPECT_EQ(result.error(), c.expected);
    }
}

TEST_F(MinisignVerifyTest, HashDoesNotDependOnHowTheFileArrives) {
    const std::string content = dir.read("package");
    // BLAKE2b works on blocks of 128 bytes. Pieces of 1 and 7 bytes leave blocks half filled
    // between updates, while 65536 is a whole number of blocks, and all must give the same hash.
    EXPECT_EQ(hash_in_pieces(content, 1), hash_in_pieces(content, content.size()));
    EXPECT_EQ(hash_in_pieces(content, 7), hash_in_pieces(content, 65536));
}

TEST_F(MinisignVerifyTest, MalformedPublicKeysAreRefused) {
    const std::string pub = dir.read("a.pub");
    // The file has a comment line and then the key line; this keeps what follows the first line
    // break.
    const std::string key_line = pub.substr(pub.find('\n') + 1);
    auto decoded = base64_decode(key_line.substr(0, key_line.find('\n')));
    ASSERT_TRUE(decoded.ok());
    // One byte short of a full key, to check that the length must match exactly.
    std::vector<std::uint8_t> short_key(decoded->begin(), decoded->end() - 1);
    std::vector<std::uint8_t> other_tag = *decoded;
    // The key bytes begin with the algorithm tag Ed. Changing the second letter gives ED, which
    // minisign uses for prehashed signatures and not for keys.
    other_tag[1] = 'D';
    // Puts altered key bytes back under the original comment line, so nothing but the key itself
    // can be the reason for a refusal.
    auto with_key_line = [&](const std::vector<std::uint8_t>& bytes) {
        return base64_of(pub.substr(0, pub.find('\n') + 1) + base64_encode(bytes) + "\n");
    };

    // The untouched key must parse, or the refusals below would prove nothing.
    EXPECT_TRUE(parse_minisign_public_key(public_key("a")).ok());
    // The last entry is a good key line without its comment line, so the two-line layout is
    // required as well.
    for (const std::string& bad : {std::string(), std::string("not base64!"), base64_of("only one line\n"),
                                   with_key_line(short_key), with_key_line(other_tag), base64_of(key_line)}) {
        auto key = parse_minisign_public_key(bad);
        ASSERT_FALSE(key.ok()) << bad;
        EXPECT_EQ(key.error(), update_text::k_invalid_pubkey);
    }
}

}  // namespace
}  // namespace corvalind
