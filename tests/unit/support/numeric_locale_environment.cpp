// CORVALIND_TEST_NUMERIC_LOCALE names a locale whose numbers the whole run
// uses (LC_NUMERIC only, so that error texts stay the C library's English),
// as GTK sets them on a French or German desktop: the tests that check
// exact arguments, bytes and pixels then show that nothing written or read
// follows it.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

class NumericLocaleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* name = std::getenv("CORVALIND_TEST_NUMERIC_LOCALE");
        if (!name || !*name) return;
        ASSERT_NE(std::setlocale(LC_NUMERIC, name), nullptr)
            << name << " is missing: scripts/install-deps.sh generates it";
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",") << name << " writes no decimal comma";
    }
};

const auto* const g_numeric_locale = ::testing::AddGlobalTestEnvironment(new NumericLocaleEnvironment);

}  // namespace
