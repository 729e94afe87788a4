#pragma once
// The C library's numbers set as a French or German desktop sets them (with
// a decimal comma) for a test's lifetime; the locale before comes back after.
// scripts/install-deps.sh generates both locales.

#include <clocale>
#include <string>

namespace corvalind::testing {

inline constexpr const char* k_decimal_comma_locales[] = {"fr_FR.UTF-8", "de_DE.UTF-8"};

class DecimalCommaLocale {
public:
    explicit DecimalCommaLocale(const char* name) : m_saved(std::setlocale(LC_NUMERIC, nullptr)) {
        m_active = std::setlocale(LC_NUMERIC, name) != nullptr && *std::localeconv()->decimal_point == ',';
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
    ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, m_saved.c_str()); }

    // Whether the locale was there and writes a decimal comma.
    bool active() const { return m_active; }

private:
    std::string m_saved;
    bool m_active = false;
};

}  // namespace corvalind::testing
