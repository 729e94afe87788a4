/*
 * Tests the settings file from both sides: saving, which reads the old document, changes one key
 * and replaces the file, and reading, which falls back to defaults whenever the file is unusable.
 * Further tests cover the choice of the data folder from the environment and the atomic write.
 * Most tests put a settings.json into a fresh TempDataDir, call the functions and compare exact
 * bytes. Many also compare the full list of names in the folder, which exposes temporary files
 * left behind or an unexpected damaged copy.
 */
#include "lib/settings/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempDataDir;
using testing::TempDir;

// Returns a set because directory_iterator gives entries in no fixed order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Builds an object whose depth counts the object itself, so it holds depth - 1 arrays: nested(3)
// is {"theme":"classic","x":[[1]]}. The depth must be at least 1, as the unsigned subtraction
// would wrap at 0. The theme differs from the default, so a reader shows by its answer whether the
// document was accepted.
std::string nested(std::size_t depth, std::string_view inner = "1") {
    std::string text = "{\"theme\":\"classic\",\"x\":";
    text += std::string(depth - 1, '[');
    text += inner;
    text += std::string(depth - 1, ']');
    return text + "}";
}

TEST(SaveSetting, WritesCompactJsonWithKeysInByteOrder) {
    struct Step {
        const char* key;
        nlohmann::json value;
    };
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::vector<Step> steps;
        std::string after;
    };
    // Byte order puts capitals before small letters, so "Zed" comes ahead of "appearance". Objects
    // inside values are sorted too, while arrays keep their order, and keys the program doesn't
    // know are written back.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, {{"sounds", false}}, R"({"sounds":false})"},
        {"every key",
         std::nullopt,
         {{"theme", "classic"},
          {"appearance", "dark"},
          {"language", "fr"},
          {"onboarded", true},
          {"sounds", false},
          {"suffix_out", true}},
         R"({"appearance":"dark","language":"fr","onboarded":true,"sounds":false,"suffix_out":true,"theme":"classic"})"},
        {"a later value replaces", R"({"sounds":true})", {{"sounds", false}, {"sounds", true}}, R"({"sounds":true})"},
        {"unknown keys survive in order",
         R"({"zzz":5,"Zed":[1,{"b":2,"a":null}],"appearance":"light"})",
         {{"sounds", false}},
         R"({"Zed":[1,{"a":null,"b":2}],"appearance":"light","sounds":false,"zzz":5})"},
        {"surrounding whitespace is read",
         " \r\n\t{\"theme\":\"classic\"}\n ",
         {{"sounds", false}},
         R"({"sounds":false,"theme":"classic"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataDir data;
        if (c.before) data.write("settings.json", *c.before);
        for (const Step& step : c.steps) save_setting(step.key, step.value);
        EXPECT_EQ(data.read("settings.json"), c.after);
        // A sound file must leave no damaged copy, and the save no temporary file.
        EXPECT_EQ(names_in(data.path()), std::set<std::string>{"settings.json"});
    }
}

TEST(SaveSetting, KeepsADamagedFileAsItWasBesideTheNewOne) {
    struct Case {
        const char* name;
        std::string damaged;
    };
    // Each text fails as a whole, even where a usable key could be picked out of it. The last one
    // is over the limit because its padding alone is 1 << 20 = 1,048,576 bytes.
    const std::vector<Case> cases = {
        {"cut short", R"({"theme":"classic","language":"fr","sounds":fal)"},
        {"an array", "[1]"},
        {"trailing text", R"({"a":1} x)"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"theme\":\"classic\"}"},
        {"not UTF-8", "{\"theme\":\"\xff\"}"},
        {"nested too deep", nested(100)},
        {"just above 1 MiB", R"({"theme":"classic","pad":")" + std::string(1 << 20, 'x') + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataDir data;
        data.write("settings.json", c.damaged);
        // Nothing is rescued from the damaged text: the new file holds only the key being saved,
        // and the old bytes go to the copy unchanged.
        save_setting("sounds", false);
        EXPECT_EQ(data.read("settings.json"), R"({"sounds":false})");
        // Comparing inside EXPECT_TRUE keeps a failure from printing more than a megabyte of text.
        EXPECT_TRUE(data.read("settings.json.damaged") == c.damaged);
        // The file is sound again: later saves keep its keys and leave the damaged copy alone.
        save_setting("theme", "classic");
        EXPECT_EQ(data.read("settings.json"), R"({"sounds":false,"theme":"classic"})");
        EXPECT_TRUE(data.read("settings.json.damaged") == c.damaged);
        EXPECT_EQ(names_in(data.path()), (std::set<std::string>{"settings.json", "settings.json.damaged"}));
    }
    // Start-up's own look, which says so for the log; nothing to keep in an empty file, or in none at all.
    TempDataDir data;
    data.write("settings.json", "[1]");
    EXPECT_EQ(keep_damaged_settings(), "settings.json is damaged; it was kept as settings.json.damaged");
    EXPECT_EQ(data.read("settings.json.damaged"), "[1]");
    // The damage is reported once; a second look finds nothing left to keep.
    EXPECT_EQ(keep_damaged_settings(), std::nullopt);
    data.write("settings.json", "");
    EXPECT_EQ(keep_damaged_settings(), std::nullopt);
    // Saving over an empty file must not count as damage, or the copy of "[1]" kept earlier would
    // be replaced.
    save_setting("sounds", false);
    EXPECT_EQ(names_in(data.path()), (std::set<std::string>{"settings.json", "settings.json.damaged"}));
    EXPECT_EQ(keep_damaged_settings(), std::nullopt);
    EXPECT_EQ(data.read("settings.json.damaged"), "[1]");
}

TEST(SaveSetting, SavesFromManyThreadsKeepEveryKey) {
    TempDataDir data;
    // Each thread rewrites a key of its own, and the main thread adds one more, so 6 + 1 = 7 keys
    // must remain. A save that read the file before another save finished, and wrote after it,
    // would drop a key.
    constexpr int k_threads = 6, k_saves = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t)
        threads.emplace_back([t] {
            // t is captured by value because the loop variable changes while the thread runs.
            for (int i = 0; i < k_saves; ++i) save_setting("key" + std::to_string(t), i);
        });
    save_setting("onboarded", true);
    // All savers must be finished before the file is read for the count.
    for (std::thread& thread : threads) thread.join();
    const SettingsMap map = load_settings();
    EXPECT_EQ(map.size(), std::size_t(k_threads) + 1) << data.read("settings.json");
    for (int t = 0; t < k_threads; ++t) EXPECT_EQ(map.count("key" + std::to_string(t)), 1u) << t;
    EXPECT_TRUE(setting_onboarded());
    EXPECT_EQ(names_in(data.path()), std::set<std::string>{"settings.json"});
}

TEST(ParseSettings, ReadsOnlyAWholeObject) {
    struct Case {
        std::string text;
        bool empty;
    };
    // Each accepted text holds a key, because "{}" would give the same empty map as a refusal.
    // Only the four JSON white space characters may surround the object, so a form feed is
    // refused, as are comments, single quotes and a byte-order mark.
    const std::vector<Case> cases = {
        {"[1]", true},
        {R"({"a":1} x)", true},
        {R"({"a":1}{})", true},
        {"\xEF\xBB\xBF{\"a\":1}", true},
        {"", true},
        {"null", true},
        {"\"text\"", true},
        {"{\"a\":\"\xff\"}", true},
        {R"({"a":1} // note)", true},
        {"{'a':1}", true},
        {"\f{\"a\":1}", true},
        {R"({"a":1})", false},
        {" \t\r\n{\"a\":1} \t\r\n", false},
        {"{\"caf\xc3\xa9\":1}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_settings(c.text).empty(), c.empty) << c.text;
}

TEST(SettingReaders, CompareExactlyAndFallBackToTheirDefaults) {
    // The initialisers are the defaults the readers must give, so a case with {} expects every
    // reader to fall back.
    struct Expected {
        bool sounds = true, suffix_out = true;
        const char* theme = "deck";
        const char* appearance = "device";
        bool onboarded = false;
    };
    struct Case {
        std::optional<std::string> file;
        Expected expected;
    };
    // Values must have the right type and the exact spelling: 0 isn't false, 1 isn't true and
    // "Classic" isn't "classic". Each key falls back alone, so "light" still counts beside a bad
    // "onboarded", but trailing text discards the whole file.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {"{}", {}},
        {R"({"sounds":false,"suffix_out":false,"theme":"classic","appearance":"dark","onboarded":true})",
         {false, false, "classic", "dark", true}},
        {R"({"sounds":"false","suffix_out":0,"theme":"Classic","appearance":"Light","onboarded":"true"})", {}},
        {R"({"appearance":"light","onboarded":1})", {true, true, "deck", "light", false}},
        {R"({"appearance":"DARK","theme":" classic"})", {}},
        {R"({"sounds":false} trailing)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.value_or("(no file)"));
        TempDataDir data;
        if (c.file) data.write("settings.json", *c.file);
        EXPECT_EQ(setting_sounds(), c.expected.sounds);
        EXPECT_EQ(setting_suffix_out(), c.expected.suffix_out);
        EXPECT_EQ(setting_theme(), c.expected.theme);
        EXPECT_EQ(setting_appearance(), c.expected.appearance);
        EXPECT_EQ(setting_onboarded(), c.expected.onboarded);
    }
}

TEST(SettingReaders, UnusableFilesGiveDefaultsAndNeverThrow) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* theme;
    };
    // A plain open of a FIFO for reading waits for a writer, and none ever comes, so a careless
    // reader would hang here. The depth limit lies between 64, which is read, and 65, which isn't.
    // Brackets in strings don't count towards it, and the escaped quote in that case checks that
    // the string isn't taken to end early. The ASSERT_EQ in a lambda leaves only that lambda,
    // which must return void for it.
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "deck"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "deck"},
        {"nested 100,000 deep", [](const fs::path& p) { write_text(p, nested(100'000)); }, "deck"},
        {"nested 65 deep", [](const fs::path& p) { write_text(p, nested(65)); }, "deck"},
        {"nested 64 deep", [](const fs::path& p) { write_text(p, nested(64)); }, "classic"},
        {"brackets inside strings", [](const fs::path& p) { write_text(p, nested(2, "\"[[[{{\\\"[[\"")); }, "classic"},
        {"just above 1 MiB",
         [](const fs::path& p) { write_text(p, R"({"theme":"classic","pad":")" + std::string(1 << 20, 'x') + "\"}"); },
         "deck"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataDir data;
        c.make(data / "settings.json");
        EXPECT_EQ(setting_theme(), c.theme);
        // "deck" is the default, so it marks the cases where the whole file was refused. The
        // string_view makes this compare characters and not pointers.
        EXPECT_EQ(load_settings().empty(), std::string_view(c.theme) == "deck");
    }
}

TEST(SaveSetting, ReplacesADocumentNestedTooDeep) {
    TempDataDir data;
    // Saving looks at the old document first, so it must refuse this one without recursing through
    // 100,000 levels, which could use up the stack.
    data.write("settings.json", nested(100'000));
    save_setting("sounds", false);
    EXPECT_EQ(data.read("settings.json"), R"({"sounds":false})");
}

TEST(DataDir, FollowsTheEnvironmentInOrder) {
    TempDir root;
    struct Case {
        const char* name;
        std::optional<std::string> data_dir, appdata, xdg, home;
        fs::path expected;
    };
    const std::string r = root.path().string();
    // Each case sets the weaker variables as well, so the expected path shows which one won. The
    // byte 0xff can't occur in UTF-8, so that data folder is passed over and APPDATA is next.
    // XDG_CONFIG_HOME counts only as an absolute path; "rel" and "" both lead to .config under
    // HOME.
    const std::vector<Case> cases = {
        {"data dir as given", r + "/given/deep", r + "/app", r + "/xdg", r + "/home", root / "given/deep"},
        {"invalid UTF-8 data dir", r + "/bad\xff", r + "/app", r + "/xdg", r + "/home", root / "app/Corvalind"},
        {"APPDATA", std::nullopt, r + "/app", r + "/xdg", r + "/home", root / "app/Corvalind"},
        {"XDG_CONFIG_HOME", std::nullopt, std::nullopt, r + "/xdg", r + "/home", root / "xdg/Corvalind"},
        {"relative XDG_CONFIG_HOME", std::nullopt, std::nullopt, "rel", r + "/home", root / "home/.config/Corvalind"},
        {"empty XDG_CONFIG_HOME", std::nullopt, std::nullopt, "", r + "/home", root / "home/.config/Corvalind"},
        {"HOME", std::nullopt, std::nullopt, std::nullopt, r + "/home", root / "home/.config/Corvalind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment env;
        env.set("CORVALIND_DATA_DIR", c.data_dir);
        env.set("APPDATA", c.appdata);
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(data_dir(), c.expected);
        // data_dir creates the folder along with missing parents, as "given/deep" shows.
        EXPECT_TRUE(fs::is_directory(c.expected));
        fs::remove_all(c.expected);
        // default_data_dir is checked only where CORVALIND_DATA_DIR is absent or unusable, as the
        // first case expects the given folder and not a default. The folder was just removed, so
        // this also shows that the function names the path without creating it.
        if (!c.data_dir || c.data_dir->find('\xff') != std::string::npos) {
            EXPECT_EQ(default_data_dir(), c.expected);
            EXPECT_FALSE(fs::exists(c.expected));
        }
    }
}

TEST(DataDir, EmptyValueMeansTheCurrentFolder) {
    TempDir dir;
    ScopedEnvironment env;
    env.set("CORVALIND_DATA_DIR", "");
    // The current folder belongs to the whole process, so it is remembered here and put back for
    // later tests.
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(data_dir(), fs::path());
    save_setting("sounds", false);
    // Has to be read before the folder is changed back, because the empty data path is resolved
    // against the current folder. The default is true, so false proves that the saved file was
    // found.
    const bool sounds = setting_sounds();
    fs::current_path(old);
    EXPECT_FALSE(sounds);
    EXPECT_EQ(dir.read("settings.json"), R"({"sounds":false})");
}

// Runs `body` without the power to write where the owner may not; as root
// that needs a child process that has given up its privileges.
bool run_unprivileged(const std::function<bool()>& body) {
    // Root ignores permission bits, so only an ordinary user can run the body in place. As root it
    // runs in a child, where gtest failures wouldn't reach the parent; that is why the body
    // answers with a bool.
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The group goes first, since the process may no longer change it once it has given up
        // root's user ID.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 3);
    }
    int status = 0;
    // A signal, a failed change of user and a false body all count as false, so a broken child
    // can't pass the test.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SaveSetting, AFolderWithoutWriteAccessKeepsTheOldFile) {
    TempDataDir data;
    data.write("settings.json", R"({"sounds":true})");
    // Everyone may still enter and read the folder, which the child needs under its other user ID,
    // but no file can be created or renamed in it.
    fs::permissions(data.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_TRUE(run_unprivileged([] {
        save_setting("sounds", false);
        return setting_sounds();  // still the old file's value
    }));
    // Gives the owner write access again, so that the folder can be emptied afterwards.
    fs::permissions(data.path(), fs::perms::owner_all);
    EXPECT_EQ(data.read("settings.json"), R"({"sounds":true})");
    EXPECT_EQ(names_in(data.path()), std::set<std::string>{"settings.json"});
}

TEST(WriteJsonAtomically, ReplacesTheFileAndReportsFailures) {
    TempDir dir;
    // The old text is longer than the new one, so writing over it without cutting the file would
    // leave its tail behind.
    dir.write("stats.json", R"({"total":1,"much":"longer"})");
    ASSERT_TRUE(write_json_atomically(dir / "stats.json", R"({"total":2})"));
    EXPECT_EQ(dir.read("stats.json"), R"({"total":2})");
    // A missing parent folder isn't created; the system's error comes back as text, with 2 as its
    // number.
    Status failed = write_json_atomically(dir / "missing" / "stats.json", "{}");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
    // Neither the successful write nor the failed one may leave a temporary file or the "missing"
    // folder.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"stats.json"});
}

}  // namespace
}  // namespace corvalind
