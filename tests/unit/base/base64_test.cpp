#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

TEST(Base64, RoundTripsAndRejectsGarbage) {
    for (auto [plain, coded] : {std::pair<std::string, std::string>{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {std::string("\xff\x00\xfe", 3), "/wD+"}}) {
        std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64_encode(bytes), coded);
        auto back = base64_decode(coded);
        ASSERT_TRUE(back.ok()) << coded;
        EXPECT_EQ(*back, bytes);
    }
    // Padding exactly as the encoder writes it, no blanks, no data-URL prefix,
    // and no bits left over after the last whole byte.
    for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg==", "Zh==", "Zm9=", " Zg==", "Zg==\n", "Zg",
                            "data:image/png;base64,Zg=="})
        EXPECT_FALSE(base64_decode(bad).ok()) << bad;
}

}  // namespace
}  // namespace corvalind
