/*
 * Checks how CV_TRY passes values and errors through functions that return a Result. The helpers
 * fail on demand with distinct messages, so the message that comes out shows which step ended the
 * chain.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvalind {
namespace {

// A unique_ptr cannot be copied, so the callers compile only if CV_TRY moves the value out.
Result<std::unique_ptr<int>> boxed(int n) {
    if (n < 0) return error("negative " + std::to_string(n));
    return std::make_unique<int>(n);
}

Status check(bool fine) { return fine ? Status{} : Status(error("not fine")); }

// Each step either hands its value on or returns the first error as it was.
Result<int> doubled_sum(int a, int b, bool fine) {
    // This check comes first, so a = -1 with fine = false gives "not fine" and not "negative -1".
    CV_TRY(check(fine));
    auto first = CV_TRY(boxed(a));
    auto second = CV_TRY(boxed(b));
    return *first * 2 + *second * 2;
}

TEST(Result, TryYieldsTheValueOrReturnsTheFirstError) {
    struct Case {
        int a, b;
        bool fine;
        const char* error;  // nullptr: succeeds with 2 * (a + b)
    };
    for (const Case& c : {Case{1, 2, true, nullptr}, Case{-1, -2, true, "negative -1"},
                          Case{1, -2, true, "negative -2"}, Case{-1, 2, false, "not fine"}}) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        Result<int> r = doubled_sum(c.a, c.b, c.fine);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, 2 * (c.a + c.b));
        }
    }
}

TEST(Result, TryOnANamedResultOnlyChecksIt) {
    auto run = [](int n) -> Result<int> {
        Result<std::unique_ptr<int>> named = boxed(n);
        // The value must stay in named here; if it were moved out, the next line would dereference
        // a null pointer.
        CV_TRY(named);
        return **named;  // still holds its value
    };
    EXPECT_EQ(*run(7), 7);
    EXPECT_EQ(run(-3).error(), "negative -3");
}

}  // namespace
}  // namespace corvalind
