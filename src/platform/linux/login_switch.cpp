/*
 * Turns launch at login on and off by writing or removing one desktop entry in the user's
 * autostart folder. The file itself is the only record of the setting: each call works out its
 * path anew from the environment and looks at the disk, so changes made by other programs are
 * seen. Enabling builds the whole text first, then puts it in place with a rename. Failures come
 * back as error values with the system's text where there is one.
 */
#include "platform/linux/login_switch.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvalind::linux_platform {

namespace fs = std::filesystem;

namespace {

// A relative XDG_CONFIG_HOME is ignored, as the base directory rules require. Without a usable
// HOME the password database is asked; an empty path means no folder was found, and callers must
// check for it.
fs::path config_home() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir) / ".config";
    return {};
}

Error os_error(const std::string& what) { return error(what + ": " + os_error_text(errno)); }

// write may take only part of the text, so the loop goes on from what was accepted and retries
// when a signal interrupts it.
Status write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error("cannot write the autostart entry");
        done += std::size_t(n);
    }
    return {};
}

// Whether a desktop entry's key has exactly this value in its main group.
bool has_entry(const std::string& content, const std::string& line) {
    std::istringstream in(content);
    std::string l;
    while (std::getline(in, l))
        if (l == line) return true;
    return false;
}

}  // namespace

Result<std::string> autostart_exec_line(const fs::path& program) {
    const std::string path = program.string();
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    // A line break would end the Exec line early and let the rest of the path be read as further
    // keys.
    if (path.empty() || path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        return error("the program path cannot go into an autostart entry");
    // Quoted argument: ", `, $ and \ take a backslash; % is doubled for the
    // field codes; then every backslash is doubled again for the string value.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    // For the path /a$b%c the first pass gives "/a\$b%%c" and this one "/a\\$b%%c", quotes
    // included. A single backslash in the path ends up as four.
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped + " --autostart";
}

fs::path current_program_path() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // On failure the path is empty, which autostart_exec_line refuses.
    return ec ? fs::path() : self;
}

XdgLoginSwitch::XdgLoginSwitch(std::string identifier, std::string app_name, fs::path program)
    : m_identifier(std::move(identifier)), m_app_name(std::move(app_name)), m_program(std::move(program)) {}

fs::path XdgLoginSwitch::entry_path() const {
    const fs::path home = config_home();
    if (home.empty()) return {};
    // The identifier already ends in ".desktop": it is not doubled.
    const std::string_view suffix = ".desktop";
    const bool has_suffix = m_identifier.size() >= suffix.size() &&
                            m_identifier.compare(m_identifier.size() - suffix.size(), suffix.size(), suffix) == 0;
    return home / "autostart" / (has_suffix ? m_identifier : m_identifier + std::string(suffix));
}

Result<bool> XdgLoginSwitch::is_enabled() {
    const fs::path path = entry_path();
    if (path.empty()) return error("no home folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A missing file simply means off. A file that exists but cannot be opened, or a failed
        // check, is an error, so that it is not mistaken for off.
        if (!fs::exists(path, ec) && !ec) return false;
        return error("cannot read " + path.string());
    }
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    // An entry that exists counts as on unless one of these exact lines switches it off; desktops
    // may disable an entry this way without deleting it.
    return !has_entry(text, "Hidden=true") && !has_entry(text, "X-GNOME-Autostart-enabled=false");
}

Status XdgLoginSwitch::enable() {
    const fs::path path = entry_path();
    if (path.empty()) return error("no home folder");
    auto exec = CV_TRY(autostart_exec_line(m_program));
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + m_app_name + "\nExec=" + exec +
                              "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";

    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return error("cannot create " + path.parent_path().string() + ": " + ec.message());

    // A fresh sibling of our own (O_EXCL never opens what is already there),
    // flushed, then renamed over the entry.
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp replaces the six X's inside temp itself, so the later rename and unlink use the
    // real name. Staying in the same folder keeps the rename on one file system, where it is
    // atomic.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return os_error("cannot create the autostart entry");
    // Each later step runs only while written is good, so the first error is the one returned, and
    // its errno is read before close can change it.
    Status written = write_all(fd, entry);
    // mkostemp creates the file with mode 0600; this gives it the usual mode of a readable config
    // file.
    if (written && ::fchmod(fd, 0644) != 0) written = os_error("cannot set the entry's mode");
    // Flushed before the rename, so that a crash does not leave the final name on a file whose
    // text never reached the disk.
    if (written && ::fsync(fd) != 0) written = os_error("cannot flush the autostart entry");
    ::close(fd);
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = os_error("cannot move the autostart entry");
    // On failure only the temporary file is removed; an earlier entry stays as it was.
    if (!written) ::unlink(temp.c_str());
    return written;
}

Status XdgLoginSwitch::disable() {
    const fs::path path = entry_path();
    if (path.empty()) return error("no home folder");
    // An entry that is already gone counts as success, so disabling twice is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error("cannot remove the autostart entry");
    return {};
}

}  // namespace corvalind::linux_platform
