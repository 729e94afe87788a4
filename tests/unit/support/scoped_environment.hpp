/*
 * Saves a variable's value the first time a test changes it and puts it back on destruction.
 * Copying is deleted, since a copy would restore the same variables a second time.
 */
#pragma once
// Sets or unsets environment variables for a test's lifetime.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace corvalind::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, old] : m_saved) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // nullopt unsets the variable.
    void set(const std::string& name, std::optional<std::string> value) {
        // Only the first change saves: a variable taken from "a" to "b" and then to "c" still goes
        // back to "a".
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            // nullopt marks a variable that was unset, so the destructor removes it again.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace corvalind::testing
