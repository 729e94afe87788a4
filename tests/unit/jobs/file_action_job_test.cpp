/*
 * Runs the wheel's file actions over real temporary files and fake desktop services, then checks
 * the toast, the log and what is on disk. ActionRun carries each test: it runs an action on the
 * calling thread, drains the main queue and returns the toasts that run added. Inputs such as the
 * picked folder or a forced failure are set on the fakes beforehand, and the fakes record what
 * they were asked. Copy and move tests compare whole folder listings, so a leftover or an
 * overwritten file shows up.
 */
#include "lib/jobs/file_action_job.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "lib/failure/log.hpp"
#include "lib/settings/language.hpp"
#include "lib/toast/toast.hpp"
#include "platform/file_manager.hpp"
#include "platform/terminal.hpp"
#include "support/folder_contents.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::names_in;
using testing::read_text;
using Paths = std::vector<fs::path>;

// One action's world: the app over the fakes and a folder of real files.
struct ActionRun {
    testing::TestApp t;
    testing::TempDir dir;

    // The language is kept outside this struct and the tests compare exact English texts, so each
    // run sets it first.
    ActionRun() { remember_language("en"); }

    // Runs the action as its thread does; answers the toasts it showed.
    std::vector<json> run(const std::string& label, Paths paths) {
        // The shell keeps events from earlier runs, so only those past this index belong to the
        // current action.
        const std::size_t before = t.shell.events.size();
        run_file_action_thread(FileActionRequest{t.app, label, std::move(paths)});
        // Toasts are read only after the main queue is drained; before that, some may still be
        // waiting there.
        t.shell.drain_main();
        std::vector<json> toasts;
        for (std::size_t i = before; i < t.shell.events.size(); ++i)
            if (t.shell.events[i].name == "cv:toast") toasts.push_back(json::parse(t.shell.events[i].payload));
        return toasts;
    }
    // The one toast's text, which carries no id, percentage or spinner.
    std::string run_one(const std::string& label, Paths paths) {
        auto toasts = run(label, std::move(paths));
        // Returns a description instead of a text, so the caller's comparison fails and prints the
        // toasts that came.
        if (toasts.size() != 1) return "toasts: " + json(toasts).dump();
        const json& toast = toasts.front();
        EXPECT_TRUE(toast["id"].is_null() && toast["pct"].is_null() && toast["work"] == false) << toast.dump();
        return toast["msg"];
    }
    std::string log() { return read_text(log_file_path()); }
};

TEST(FileActions, CopyPathQuotesPathsWithSpacesAndJoinsThemWithLineFeeds) {
    ActionRun r;
    EXPECT_EQ(r.run_one("Copy path", {"/t/a b.txt", "/t/c.txt", "/t/d"}), "Copied 3 paths");
    // Clipboard text has to be valid UTF-8, so the stray byte becomes the replacement character
    // U+FFFD, the bytes EF BF BD. These paths need not exist.
    EXPECT_EQ(r.run_one("Copy path", {"/t/\xff.txt"}), "Copied path");
    EXPECT_EQ(r.t.clipboard.texts, (std::vector<std::string>{"\"/t/a b.txt\"\n/t/c.txt\n/t/d", "/t/\xef\xbf\xbd.txt"}));
}

TEST(FileActions, CopyPutsEveryItemOnTheClipboard) {
    ActionRun r;
    EXPECT_EQ(r.run_one("Copy", {"/t/x.txt"}), "Copied x.txt · paste anywhere");
    EXPECT_EQ(r.run_one("Copy", {"/t/a", "/t/b", "/t/\xff"}), "Copied 3 items · paste anywhere");
    // File entries keep their raw bytes, unlike the text form: "\xff" stays as it is.
    EXPECT_EQ(r.t.clipboard.files, (std::vector<Paths>{{"/t/x.txt"}, {"/t/a", "/t/b", "/t/\xff"}}));

    r.t.clipboard.failure = "clipboard set failed";
    EXPECT_EQ(r.run_one("Copy path", {"/t/x.txt"}), "Couldn't copy path: clipboard set failed");
    // Compares the whole log: a failure writes one line with the action's label, and the two
    // successful copies before it wrote nothing.
    EXPECT_EQ(r.log(), "Copy path: clipboard set failed\n");
}

TEST(FileActions, TerminalAndShowUseTheFirstItem) {
    ActionRun r;
    fs::create_directory(r.dir / "sub");
    r.dir.write("x.txt", "x");
    // A file opens the terminal in its parent folder and a folder opens it in itself. Success
    // shows no toast.
    EXPECT_TRUE(r.run("Terminal", {r.dir / "x.txt", r.dir / "sub"}).empty());
    EXPECT_TRUE(r.run("Terminal", {r.dir / "sub", r.dir / "x.txt"}).empty());
    // A bare name has an empty parent path, which becomes ".".
    EXPECT_TRUE(r.run("Terminal", {"loose.txt"}).empty());
    EXPECT_EQ(r.t.terminal.folders, (Paths{r.dir.path(), r.dir / "sub", "."}));
    EXPECT_TRUE(r.run("Show", {r.dir / "x.txt", r.dir / "sub"}).empty());
    EXPECT_EQ(r.t.file_manager.shown, (Paths{r.dir / "x.txt"}));

    r.t.terminal.failure = os_error_text(ENOENT);
    EXPECT_EQ(r.run_one("Terminal", {r.dir / "x.txt"}),
              "Couldn't open a terminal: No such file or directory (os error 2)");
}

TEST(FileActions, AMissingTerminalOrFileManagerIsNamedPlainly) {
    ActionRun r;
    r.dir.write("x.txt", "x");
    r.t.terminal.failure = std::string(platform::k_no_terminal_program);
    r.t.file_manager.failure = std::string(platform::k_no_file_manager);
    EXPECT_EQ(r.run_one("Terminal", {r.dir / "x.txt"}),
              "Couldn't open a terminal: no terminal program is installed (install x-terminal-emulator or xterm)");
    EXPECT_EQ(r.run_one("Show", {r.dir / "x.txt"}), "Couldn't show: no file manager is running or installed");
    // The fake's failure stays the same fixed text while the toast changes, so the translation
    // happens when the toast is made.
    remember_language("fr");
    EXPECT_EQ(r.run_one("Show", {r.dir / "x.txt"}),
              "Impossible de afficher : aucun gestionnaire de fichiers n'est ouvert ni installé");
    remember_language("zh");
    EXPECT_EQ(r.run_one("Terminal", {r.dir / "x.txt"}),
              "无法打开终端：未安装终端程序（请安装 x-terminal-emulator 或 xterm）");
    // The setting outlives this run, so English is put back for code that runs later.
    remember_language("en");
}

TEST(FileActions, NothingDroppedOrPickedShowsNothing) {
    ActionRun r;
    r.dir.write("x.txt", "x");
    // "Rename" is no known action, yet it is silent here too: an empty selection ends the run
    // before the label is looked at. With an item, as at the end of this test, it is reported.
    for (const char* label : {"Copy", "Copy path", "Move to", "Copy to", "Terminal", "Show", "Rename"})
        EXPECT_TRUE(r.run(label, {}).empty()) << label;
    EXPECT_TRUE(r.t.clipboard.texts.empty() && r.t.folder_picker.requests.empty());

    r.t.folder_picker.choice.reset();  // the user cancels
    EXPECT_TRUE(r.run("Move to", {r.dir / "x.txt"}).empty());
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{"x.txt"}));
    EXPECT_EQ(r.run_one("Rename", {r.dir / "x.txt"}), "Couldn't rename: unknown action");
}

TEST(FileActions, CopyToTheItemsOwnFolderMakesANumberedCopy) {
    ActionRun r;
    r.dir.write("x.txt", "original");
    r.t.folder_picker.choice = r.dir.path();
    EXPECT_EQ(r.run_one("Copy to", {r.dir / "x.txt"}), "Copied x.txt to " + r.dir.path().filename().string());
    // The source keeps its name and the copy gets the number. In the listing "x (2).txt" comes
    // first because a space sorts before a dot.
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{"x (2).txt", "x.txt"}));
    EXPECT_EQ(r.dir.read("x (2).txt"), "original");
    ASSERT_EQ(r.t.folder_picker.requests.size(), 1u);
    EXPECT_EQ(r.t.folder_picker.requests[0].title, "Copy to");
    // The picker opens in the folder that holds the item.
    EXPECT_EQ(r.t.folder_picker.requests[0].start, r.dir.path());

    // Moving it there leaves it in place, and says so.
    EXPECT_EQ(r.run_one("Move to", {r.dir / "x.txt"}), "Moved x.txt to " + r.dir.path().filename().string());
    EXPECT_EQ(r.t.folder_picker.requests.back().title, "Move to");
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{"x (2).txt", "x.txt"}));
}

// A taken name gets a number for files and folders alike. Items go in order, and the first failure
// ends the run without undoing the moves already made.
TEST(FileActions, MoveNeverReplacesAndStopsAtTheFirstFailingItem) {
    ActionRun r;
    fs::create_directories(r.dir / "from");
    fs::create_directories(r.dir / "to");
    r.dir.write("from/x.txt", "new");
    r.dir.write("from/third.txt", "3");
    r.dir.write("to/x.txt", "old");
    fs::create_directories(r.dir / "from/photos/raw");
    r.dir.write("from/photos/raw/p.jpg", "p");
    // An empty folder of the same name is enough to count as taken: the moved one becomes "photos
    // (2)" and the two are not merged.
    fs::create_directories(r.dir / "to/photos");
    r.t.folder_picker.choice = r.dir / "to";

    EXPECT_EQ(r.run_one("Move to", {r.dir / "from/x.txt", r.dir / "from/photos"}), "Moved 2 items to to");
    EXPECT_EQ(r.dir.read("to/x.txt"), "old");
    EXPECT_EQ(r.dir.read("to/x (2).txt"), "new");
    EXPECT_EQ(r.dir.read("to/photos (2)/raw/p.jpg"), "p");
    EXPECT_TRUE(fs::is_empty(r.dir / "to/photos"));

    r.dir.write("from/first.txt", "1");
    EXPECT_EQ(r.run_one("Move to", {r.dir / "from/first.txt", r.dir / "from/gone.txt", r.dir / "from/third.txt"}),
              "Couldn't move to: No such file or directory (os error 2)");
    // The item before the failing one stays moved, and third.txt after it is not tried.
    EXPECT_EQ(r.dir.read("to/first.txt"), "1");
    EXPECT_EQ(names_in(r.dir / "from"), (std::vector<std::string>{"third.txt"}));
    EXPECT_EQ(r.log(), "Move to: No such file or directory (os error 2)\n");
}

TEST(FileActions, AFolderNeverGoesInsideItself) {
    ActionRun r;
    fs::create_directories(r.dir / "tree/sub");
    fs::create_directories(r.dir / "tree2");
    // Both the folder itself and one deeper inside it are refused, for copying as well as moving.
    // A copy allowed here could keep meeting its own output.
    for (const fs::path& into : {r.dir / "tree", r.dir / "tree/sub"}) {
        r.t.folder_picker.choice = into;
        for (const char* label : {"Copy to", "Move to"})
            EXPECT_EQ(r.run_one(label, {r.dir / "tree"}),
                      "Couldn't " + std::string(label == std::string("Copy to") ? "copy to" : "move to") +
                          ": Can't put a folder inside itself.");
    }
    // A sibling whose name merely starts the same is another folder.
    r.t.folder_picker.choice = r.dir / "tree2";
    EXPECT_EQ(r.run_one("Copy to", {r.dir / "tree"}), "Copied tree to tree2");
    EXPECT_TRUE(fs::is_directory(r.dir / "tree2/tree/sub"));
    // The four refused tries left nothing behind in the source.
    EXPECT_EQ(names_in(r.dir / "tree"), (std::vector<std::string>{"sub"}));
}

TEST(FileActions, ATreeWithALoopLinkAndAFifoLeavesNothingBehind) {
    ActionRun r;
    fs::create_directories(r.dir / "tree/sub");
    fs::create_directories(r.dir / "to");
    r.dir.write("tree/sub/a.txt", "a");
    // The link points back to its parent, so a copy that followed it would descend without end. It
    // has to be recreated as a link with the same target text.
    fs::create_directory_symlink("..", r.dir / "tree/sub/loop");
    r.t.folder_picker.choice = r.dir / "to";

    EXPECT_EQ(r.run_one("Copy to", {r.dir / "tree"}), "Copied tree to to");
    EXPECT_EQ(fs::read_symlink(r.dir / "to/tree/sub/loop"), "..");
    EXPECT_EQ(r.dir.read("to/tree/sub/a.txt"), "a");

    // Opening a FIFO to read can block until a writer comes, so the copy has to refuse it by its
    // type.
    ASSERT_EQ(::mkfifo((r.dir / "tree/sub/pipe").c_str(), 0600), 0);
    // A new destination, because "to" already holds a tree from the first copy.
    fs::create_directories(r.dir / "other");
    r.t.folder_picker.choice = r.dir / "other";
    EXPECT_EQ(r.run_one("Copy to", {r.dir / "tree"}), "Couldn't copy to: pipe: not a regular file");
    // Whatever was copied before the pipe was reached is removed again, so a failed tree copy
    // leaves no partial folder.
    EXPECT_TRUE(fs::is_empty(r.dir / "other"));
    EXPECT_EQ(names_in(r.dir / "tree/sub"), (std::vector<std::string>{"a.txt", "loop", "pipe"}));
}

// A folder on another file system than the temporary folder, when there is one.
std::optional<fs::path> other_file_system_folder(const fs::path& here) {
    struct stat a {
    }, b{};
    // Two paths are on the same file system when their device numbers match, and then a plain
    // rename would do and the copy route would go untested. A missing /dev/shm also ends here.
    if (::stat(here.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return std::nullopt;
    // mkdtemp writes the chosen name over the X's, so the template must be a string that can be
    // changed.
    std::string tmpl = "/dev/shm/corvalind-test-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return std::nullopt;
    return fs::path(tmpl);
}

TEST(FileActions, AMoveOntoAnotherFileSystemCopiesThenRemovesTheSource) {
    ActionRun r;
    const auto shm = other_file_system_folder(r.dir.path());
    if (!shm) GTEST_SKIP() << "no tmpfs beside the temporary folder";
    // This folder lies outside the run's temporary folder, so it needs its own removal, also when
    // an assertion ends the test early.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{*shm};
    fs::create_directories(r.dir / "album/sub");
    r.dir.write("album/sub/p.jpg", std::string(70'000, 'p'));
    // A relative link must arrive with the same target text; following it would turn it into a
    // second copy of the picture.
    fs::create_symlink("sub/p.jpg", r.dir / "album/cover.jpg");
    r.dir.write("x.txt", "x");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // move.
    std::ofstream(*shm / "x.txt") << "already there";
    r.t.folder_picker.choice = *shm;

    // A rename cannot cross file systems, so the items are copied and their sources removed. The
    // rule for taken names still holds: x.txt arrives as "x (2).txt".
    EXPECT_EQ(r.run_one("Move to", {r.dir / "album", r.dir / "x.txt"}), "Moved 2 items to " + shm->filename().string());
    EXPECT_EQ(read_text(*shm / "album/sub/p.jpg"), std::string(70'000, 'p'));
    EXPECT_EQ(fs::read_symlink(*shm / "album/cover.jpg"), "sub/p.jpg");
    EXPECT_EQ(read_text(*shm / "x.txt"), "already there");
    EXPECT_EQ(read_text(*shm / "x (2).txt"), "x");
    EXPECT_TRUE(names_in(r.dir.path()).empty());
    EXPECT_EQ(names_in(*shm), (std::vector<std::string>{"album", "x (2).txt", "x.txt"}));
}

// Makes the folder refuse new entries, even to root (which ignores modes).
bool make_unwritable(const fs::path& folder, bool on) {
    ::chmod(folder.c_str(), on ? 0555 : 0755);
    // For an ordinary user the mode bits are enough.
    if (::geteuid() != 0) return true;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first, so that only the immutable bit changes and the others are
    // written back as they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // If the read failed, flags is still built from 0, so the write is skipped.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST(FileActions, AnUnwritableFolderGetsNothingAndTheSourceStays) {
    ActionRun r;
    fs::create_directories(r.dir / "tree/sub");
    r.dir.write("tree/sub/a.txt", "a");
    r.dir.write("x.txt", "x");
    fs::create_directories(r.dir / "locked");
    if (!make_unwritable(r.dir / "locked", true)) GTEST_SKIP() << "this file system cannot lock a folder";
    // An immutable folder can't be deleted, even by root. This is declared after the run and so is
    // destroyed before it, which unlocks the folder before the temporary tree is removed.
    struct Unlock {
        fs::path path;
        ~Unlock() { make_unwritable(path, false); }
    } unlock{r.dir / "locked"};
    r.t.folder_picker.choice = r.dir / "locked";

    for (const char* label : {"Copy to", "Move to"})
        for (const char* item : {"x.txt", "tree"}) {
            // Only the start of the text is checked below, because the system's error can differ
            // between a refused mode and an immutable folder.
            const auto toasts = r.run(label, {r.dir / item});
            ASSERT_EQ(toasts.size(), 1u);
            EXPECT_TRUE(std::string(toasts[0]["msg"]).starts_with("Couldn't ")) << toasts[0].dump();
            EXPECT_TRUE(names_in(r.dir / "locked").empty()) << label << " " << item;
        }
    // Checked after the failed moves too: a source may go only once its copy is complete.
    EXPECT_EQ(r.dir.read("x.txt"), "x");
    EXPECT_EQ(r.dir.read("tree/sub/a.txt"), "a");
}

TEST(FileActions, NewNamesFollowTheStemAndExtensionRules) {
    ActionRun r;
    fs::create_directories(r.dir / "to");
    // Pairs of a name and the name its second copy takes. The number goes before the last dot,
    // unless that dot is the first or the last character; then the whole name is the stem. The
    // split works on bytes, so names that are not UTF-8 follow the same rule.
    const std::pair<std::string, std::string> cases[] = {
        {"archive.tar.gz", "archive.tar (2).gz"},
        {".hidden", ".hidden (2)"},
        {"trailing.", "trailing. (2)"},
        {"plain", "plain (2)"},
        {"\xff.txt", "\xff (2).txt"},
        {"caf\xe9.m\xe9moire", "caf\xe9 (2).m\xe9moire"},
        {"\xfe\xff", "\xfe\xff (2)"},
    };
    r.t.folder_picker.choice = r.dir / "to";
    for (const auto& [name, second] : cases) {
        r.dir.write(name, name);
        // The first copy takes the plain name, so the second has to take the numbered one.
        for (int copy = 0; copy < 2; ++copy) EXPECT_EQ(r.run("Copy to", {r.dir / name}).size(), 1u);
        // Each file contains its own name, which shows that the copy came from the right source.
        EXPECT_EQ(r.dir.read("to/" + second), name) << name;
    }
}

TEST(FileActions, NamesThatAreNotUtf8KeepTheirBytes) {
    ActionRun r;
    fs::create_directories(r.dir / "to");
    fs::create_directories(r.dir / "album \xe9t\xe9/sub");
    r.dir.write("album \xe9t\xe9/sub/p.jpg", "p");
    r.dir.write("r\xe9sum\xe9.txt", "cv");
    r.t.folder_picker.choice = r.dir / "to";
    // A name that is not UTF-8 can't go into the toast's JSON, so the text says "file" instead,
    // here even for a folder. On disk the bytes stay unchanged, for nested entries too.
    EXPECT_EQ(r.run_one("Copy to", {r.dir / "album \xe9t\xe9"}), "Copied file to to");
    EXPECT_EQ(r.dir.read("to/album \xe9t\xe9/sub/p.jpg"), "p");
    EXPECT_EQ(r.run_one("Move to", {r.dir / "r\xe9sum\xe9.txt"}), "Moved file to to");
    EXPECT_EQ(names_in(r.dir / "to"), (std::vector<std::string>{"album \xe9t\xe9", "r\xe9sum\xe9.txt"}));
    EXPECT_EQ(r.dir.read("to/r\xe9sum\xe9.txt"), "cv");
}

}  // namespace
}  // namespace corvalind
