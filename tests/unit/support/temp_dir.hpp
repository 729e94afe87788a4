/*
 * Creates a uniquely named folder under the system's temporary path and deletes it with its
 * contents on destruction. The derived class also points an environment variable at it; its
 * destructor runs before the base's, so the variable is restored before the folder goes.
 */
#pragma once
// A fresh folder per test, removed afterwards; optionally the data folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace corvalind::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvalind-test-XXXXXX").string();
        // mkdtemp creates the folder and writes the unique name over the X's, so it needs a
        // writable buffer.
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken away the owner's rights to the folder, and remove_all could not
        // empty it then. Errors go to `ec` and are ignored, as a destructor must not throw.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(m_path / name, std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(m_path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
};

// Points CORVALIND_DATA_DIR at a fresh folder for the test's lifetime.
class TempDataDir : public TempDir {
public:
    TempDataDir() {
        if (const char* old = std::getenv("CORVALIND_DATA_DIR")) m_old = old;
        ::setenv("CORVALIND_DATA_DIR", path().c_str(), 1);
    }
    ~TempDataDir() {
        if (m_old)
            ::setenv("CORVALIND_DATA_DIR", m_old->c_str(), 1);
        else
            ::unsetenv("CORVALIND_DATA_DIR");
    }

private:
    std::optional<std::string> m_old;
};

}  // namespace corvalind::testing
