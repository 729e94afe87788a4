/*
 * Follows an output from the claim of a free name to its finished file or its removal. A claim
 * puts an empty placeholder at the name, the bytes go to a hidden path in the same folder, and
 * publishing moves them over the placeholder; discard and release end a claim without that. Folder
 * outputs are filled hidden in the same way but take their name only when published. Open claims
 * are known to the whole process and, once a journal is started, to the next one, so tests here
 * end the claims they make. Folder listings are compared whole, which exposes any leftover.
 */
#include "base/output_files.hpp"
#include "base/atomic_writes.hpp"
#include "base/pending_outputs.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include "base/file_names.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Lists one level, hidden names included, so a forgotten placeholder or sibling shows up in a
// comparison.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Reads in binary and gives an empty string for a file that cannot be opened.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes every write past `limit` bytes fail with EFBIG for the scope.
class FileSizeLimit {
public:
    // Going past the limit also raises SIGXFSZ, which ends the process by default; ignoring it
    // lets the write return EFBIG instead. Only the soft limit is lowered, because an unprivileged
    // process could not raise a lowered hard limit again. Both settings hold for the whole
    // process, not just for this thread.
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_old{};
    void (*m_old_handler)(int);
};

TEST(NumberedFilePath, BuildsTheNumberedNames) {
    struct Case {
        const char* stem;
        const char* ext;
        std::uint32_t n;
        const char* name;
    };
    // Number 1 stands for the plain name, and counting shows from 2 on. The number goes before the
    // whole extension, so "tar.gz" stays in one piece, and without an extension no dot is added.
    for (Case c : {Case{"photo", "webp", 1, "photo.webp"}, Case{"photo", "webp", 2, "photo (2).webp"},
                   Case{"photo", "webp", 9999, "photo (9999).webp"}, Case{"notes", "", 1, "notes"},
                   Case{"notes", "", 2, "notes (2)"}, Case{"archive", "tar.gz", 3, "archive (3).tar.gz"},
                   Case{".env", "", 2, ".env (2)"}, Case{"Song Trimmed", "MP3", 1, "Song Trimmed.MP3"}}) {
        EXPECT_EQ(numbered_file_path("/out", c.stem, c.ext, c.n), fs::path("/out") / c.name) << c.name;
    }
}

TEST(ReserveFreeOutputPath, TakesTheFirstFreeNameAndLeavesAnEmptyPlaceholder) {
    struct Case {
        std::vector<std::string> present;
        const char* stem;
        const char* ext;
        const char* claimed;
    };
    // A gap is filled: with "photo.webp" and "photo (3).webp" present, the claim is "photo
    // (2).webp". The last row relies on a case-sensitive file system, where "Photo.webp" does not
    // occupy "photo.webp".
    const std::vector<Case> cases = {
        {{}, "photo", "webp", "photo.webp"},
        {{"photo.webp"}, "photo", "webp", "photo (2).webp"},
        {{"photo.webp", "photo (2).webp"}, "photo", "webp", "photo (3).webp"},
        {{"photo.webp", "photo (3).webp"}, "photo", "webp", "photo (2).webp"},
        {{"archive.tar.gz"}, "archive", "tar.gz", "archive (2).tar.gz"},
        {{"notes"}, "notes", "", "notes (2)"},
        {{}, ".bashrc", "", ".bashrc"},
        {{".bashrc"}, ".bashrc", "", ".bashrc (2)"},
        {{"Photo.webp"}, "photo", "webp", "photo.webp"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& name : c.present) dir.write(name, "keep");
        auto claimed = reserve_free_output_path(dir.path(), c.stem, c.ext);
        ASSERT_TRUE(claimed) << claimed.error();
        EXPECT_EQ(*claimed, dir / c.claimed);
        EXPECT_TRUE(fs::is_regular_file(*claimed));
        EXPECT_EQ(fs::file_size(*claimed), 0u);
        for (const auto& name : c.present) EXPECT_EQ(dir.read(name), "keep") << name;
        // Discarding takes the placeholder away again, so the folder is back to the files it
        // started with.
        discard_reserved_output(*claimed);
        EXPECT_EQ(names_in(dir.path()).size(), c.present.size());
    }
}

TEST(ReserveFreeOutputPath, CountsFoldersAndDanglingLinksAsTaken) {
    TempDir dir;
    fs::create_directory(dir / "photo.webp");
    // A link to nowhere still occupies its name, though asking whether it exists follows the link
    // and says no. Claiming through it would create the target, which the check on "nowhere" rules
    // out.
    fs::create_symlink(dir / "nowhere", dir / "photo (2).webp");
    auto claimed = reserve_free_output_path(dir.path(), "photo", "webp");
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(*claimed, dir / "photo (3).webp");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    discard_reserved_output(*claimed);  // no claim outlives its test
}

TEST(ScopedOutputClaimHook, RunsBeforeEachClaimOfItsThreadWhileItLives) {
    TempDir dir;
    std::string calls;
    {
        const ScopedOutputClaimHook outer([&] { calls += 'o'; });
        {
            const ScopedOutputClaimHook inner([&] { calls += 'i'; });
            discard_reserved_output(*reserve_free_output_path(dir.path(), "a", "txt"));
            // The hook belongs to the thread that set it, so this claim adds no letter.
            std::thread([&] { discard_reserved_output(*reserve_free_output_path(dir.path(), "b", "txt")); }).join();
        }
        std::ofstream(dir / "c");
        ASSERT_TRUE(rename_to_free_name(dir / "c", "d"));
    }
    discard_reserved_output(*reserve_free_output_path(dir.path(), "e", "txt"));
    // The 'i' comes from the claim of "a" while the inner hook is in force, the 'o' from the
    // rename once the outer one is back. The claims on the other thread and after both scopes add
    // nothing.
    EXPECT_EQ(calls, "io");
}

TEST(ReserveFreeOutputPath, GivesUpAfter9999TakenNames) {
    TempDir dir;
    // Number 1 is "notes" and the last one "notes (9999)", so each name the search may try is
    // taken.
    for (std::uint32_t n = 1; n <= 9999; ++n) std::ofstream(numbered_file_path(dir.path(), "notes", "", n));
    auto claimed = reserve_free_output_path(dir.path(), "notes", "");
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error(), "no free file name for notes.");
    EXPECT_EQ(names_in(dir.path()).size(), 9999u);
}

TEST(ReserveFreeOutputPath, StopsAtTheFirstSystemError) {
    TempDir dir;
    auto claimed = reserve_free_output_path(dir / "missing", "photo", "webp");
    ASSERT_FALSE(claimed);
    // The system's own message comes back rather than the one about free names: a missing folder
    // is not treated as a taken name, and it is not created either.
    EXPECT_EQ(claimed.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(ReserveFreeOutputPath, RefusesNamesThatLeaveTheFolder) {
    struct Case {
        std::string stem;
        std::string ext;
    };
    // Separators could lead out of the folder, "." and ".." are folders themselves, and a NUL
    // would cut the name short at the system call. The explicit lengths keep those NULs in the
    // strings. The extension is checked as strictly as the stem.
    const std::vector<Case> cases = {
        {"../escape", "txt"},
        {"sub/name", "txt"},
        {"name", "x/../../y"},
        {"..", ""},
        {".", ""},
        {"..", "txt"},
        {"", ""},
        {std::string("a\0b", 3), "txt"},
        {"a", std::string("t\0", 2)},
    };
    TempDir dir;
    fs::create_directory(dir / "out");
    for (const Case& c : cases) {
        auto claimed = reserve_free_output_path(dir / "out", c.stem, c.ext);
        ASSERT_FALSE(claimed) << c.stem;
        // Finding the prefix at position 0 is a starts-with test; the rest of the message is left
        // open.
        EXPECT_EQ(claimed.error().rfind("invalid file name ", 0), 0u) << claimed.error();
        auto written = write_output_file(dir / "out", c.stem, c.ext, std::string_view("x"));
        EXPECT_FALSE(written);
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out"});
    EXPECT_TRUE(names_in(dir / "out").empty());
}

TEST(PartialTempPath, NamesTheSiblingBetweenADotAndPartial) {
    struct Case {
        const char* target;
        const char* sibling;
    };
    // The sibling stays in the target's folder, since a rename cannot cross file systems. A target
    // without a last component, such as "/" or "/out/", uses "out" for the name. Bytes that are
    // not UTF-8 pass through unchanged.
    for (Case c :
         {Case{"/out/a.txt", "/out/.a.txt.partial"}, Case{"/out/photo (2).webp", "/out/.photo (2).webp.partial"},
          Case{"a.txt", ".a.txt.partial"}, Case{"/out/.env", "/out/..env.partial"}, Case{"/", "/.out.partial"},
          Case{"/out/", "/out/.out.partial"}, Case{"", ".out.partial"},
          Case{"/out/\xff\xfe.bin", "/out/.\xff\xfe.bin.partial"}}) {
        EXPECT_EQ(partial_temp_path(c.target), fs::path(c.sibling)) << c.target;
    }
}

TEST(WriteOutputFile, WritesTheBytesUnderTheFreeNameAndLeavesNoSibling) {
    TempDir dir;
    dir.write("photo.webp", "old");
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 255};
    auto written = write_output_file(dir.path(), "photo", "webp", bytes);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, dir / "photo (2).webp");
    // The length is given because the expected bytes start with a NUL, at which a plain literal
    // would count as empty.
    EXPECT_EQ(read_file(*written), std::string("\0\1\2\xff", 4));
    EXPECT_EQ(dir.read("photo.webp"), "old");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"photo.webp", "photo (2).webp"}));

    auto empty = write_output_file(dir.path(), "empty", "", std::string_view());
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(fs::file_size(*empty), 0u);
}

TEST(WriteOutputFile, ReusesAStaleSiblingAndNeverFollowsOnePlantedThere) {
    struct Case {
        const char* name;
        void (*plant)(const fs::path& sibling, const fs::path& victim);
    };
    // Each row puts something at the sibling's name before the write. Opening a link there for
    // writing would overwrite the victim, and truncating a hard link would empty it, as both names
    // share one file. The dangling link would create a new file elsewhere, which the listing of
    // that folder would show. The stale file is longer than the new text, so a tail left behind
    // would be noticed.
    const Case cases[] = {
        {"stale file",
         [](const fs::path& s, const fs::path&) {
             std::ofstream(s) << "left by a crash, longer";
         }},
        {"symbolic link",
         [](const fs::path& s, const fs::path& v) {
             fs::create_symlink(v, s);
         }},
        {"hard link",
         [](const fs::path& s, const fs::path& v) {
             fs::create_hard_link(v, s);
         }},
        {"dangling link",
         [](const fs::path& s, const fs::path& v) {
             fs::create_symlink(v.string() + ".no", s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, elsewhere;
        elsewhere.write("victim", "precious");
        // The folder is empty, so the claim will be "photo.webp" and its sibling's name is known
        // in advance.
        c.plant(dir / ".photo.webp.partial", elsewhere / "victim");
        auto written = write_output_file(dir.path(), "photo", "webp", std::string_view("new"));
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(read_file(*written), "new");
        EXPECT_EQ(elsewhere.read("victim"), "precious");
        EXPECT_EQ(names_in(elsewhere.path()), std::set<std::string>{"victim"});
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"photo.webp"});

        // The same trap again for the call that replaces a fixed name instead of claiming a free
        // one.
        c.plant(dir / ".settings.json.partial", elsewhere / "victim");
        ASSERT_TRUE(write_file_atomically(dir / "settings.json", std::string_view("{}")));
        EXPECT_EQ(dir.read("settings.json"), "{}");
        EXPECT_EQ(elsewhere.read("victim"), "precious");
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"photo.webp", "settings.json"}));
    }
}

TEST(WriteOutputFile, LeavesTheFolderAsItWasAfterAFailure) {
    struct Case {
        const char* name;
        std::string stem;
        void (*prepare)(const TempDir& dir);
        rlim_t size_limit;
        const char* message;
    };
    // With ".webp" the name has 253 bytes, within the usual limit of 255; the sibling's leading
    // dot and ".partial" bring it to 262. The claim therefore succeeds and the failure comes
    // afterwards, when a placeholder is already there to be removed.
    const std::string long_stem(248, 'n');  // "….webp" fits; its sibling does not
    const Case cases[] = {
        {"sibling name is a folder", "photo",
         [](const TempDir& d) {
             // "photo.webp" exists, so the claim is "photo (2).webp" and this folder sits at its
             // sibling's name. The file inside keeps it from being removed as an empty folder.
             fs::create_directory(d / ".photo (2).webp.partial");
             d.write(".photo (2).webp.partial/inside", "x");
         },
         RLIM_INFINITY, "Is a directory (os error 21)"},
        {"write fails", "photo", [](const TempDir&) {}, 4, "File too large (os error 27)"},
        {"sibling name too long", long_stem, [](const TempDir&) {}, RLIM_INFINITY, "File name too long (os error 36)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("photo.webp", "keep");
        c.prepare(dir);
        const auto before = names_in(dir.path());
        Result<fs::path> written = error("not run");
        {
            // The limit ends with this block, before the checks and any failure message need to
            // write.
            std::optional<FileSizeLimit> limit;
            if (c.size_limit != RLIM_INFINITY) limit.emplace(c.size_limit);
            written = write_output_file(dir.path(), c.stem, "webp", std::string_view("0123456789"));
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.message);
        // The listing equals the one from before the call, so the placeholder and a half-written
        // sibling are both gone, while the obstacle itself stays.
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_EQ(dir.read("photo.webp"), "keep");
    }
}

TEST(WriteFileAtomically, ReplacesTheWholeFileOrLeavesItUntouched) {
    TempDir dir;
    dir.write("stats.json", "a much longer old content");
    ASSERT_TRUE(write_file_atomically(dir / "stats.json", std::string_view("new")));
    EXPECT_EQ(dir.read("stats.json"), "new");

    Status failed;
    {
        // Five bytes against a limit of two: the write fails partway, and the old content must
        // survive because it was not opened for writing.
        FileSizeLimit limit(2);
        failed = write_file_atomically(dir / "stats.json", std::string_view("newer"));
    }
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "File too large (os error 27)");
    EXPECT_EQ(dir.read("stats.json"), "new");

    fs::create_directory(dir / "folder");
    dir.write("folder/inside", "x");
    // A file cannot be renamed over a folder, so this fails at the last step, after the sibling
    // was filled; the listing shows that the sibling was removed.
    failed = write_file_atomically(dir / "folder", std::string_view("x"));
    EXPECT_FALSE(failed);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "stats.json"}));
}

TEST(WriteFileAtomically, AStreamedFileGoesThroughItsSiblingOrNotAtAll) {
    TempDir dir;
    dir.write("page.jpg", "old");
    const fs::path target = dir / "page.jpg";
    auto write_text = [](int fd, std::string_view text) {
        return ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    };
    bool seen_meanwhile = false;
    // The callback gets the sibling's open descriptor and may write in as many pieces as it likes;
    // the target changes after it returns success.
    ASSERT_TRUE(write_file_atomically(target, [&](int fd) -> Status {
        if (!write_text(fd, "stream") || !write_text(fd, "ed")) return error("short write");
        // Filled in the sibling: the old file stays whole until the end.
        seen_meanwhile = fs::exists(partial_temp_path(target)) && dir.read("page.jpg") == "old";
        return {};
    }));
    EXPECT_TRUE(seen_meanwhile);
    EXPECT_EQ(dir.read("page.jpg"), "streamed");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"page.jpg"});

    // The writer's own failure is the call's, after it wrote part of the file.
    Status failed = write_file_atomically(target, [&](int fd) -> Status {
        // These bytes reach the sibling alone, so the target keeps its earlier text when the
        // callback reports its error.
        write_text(fd, "half");
        return error("JPEG encoding stopped");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "JPEG encoding stopped");
    EXPECT_EQ(dir.read("page.jpg"), "streamed");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"page.jpg"});
}

TEST(PublishPartialOutput, MovesTheFilledSiblingOverThePlaceholder) {
    TempDir dir;
    auto reserved = reserve_free_output_path(dir.path(), "clip Trimmed", "mp4");
    ASSERT_TRUE(reserved) << reserved.error();
    // Stands in for an outside writer that fills the hidden sibling of a claimed name.
    std::ofstream(partial_temp_path(*reserved), std::ios::binary) << "frames";
    ASSERT_TRUE(publish_partial_output(*reserved));
    EXPECT_EQ(read_file(*reserved), "frames");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"clip Trimmed.mp4"});
    // Publishing ends the claim. If the name were still listed as unfinished, this call would
    // delete the finished file.
    remove_unfinished_outputs();
    EXPECT_EQ(read_file(*reserved), "frames");
}

TEST(PublishPartialOutput, NeverOverwritesAFileThatAppearedAtTheName) {
    TempDir dir;
    auto reserved = reserve_free_output_path(dir.path(), "clip", "mp4");
    ASSERT_TRUE(reserved) << reserved.error();
    // Swapping the placeholder for a foreign file plays another program taking the name between
    // claim and publish. A plain rename would silently replace it, so publishing has to tell its
    // own placeholder from somebody else's file.
    fs::remove(*reserved);
    dir.write("clip.mp4", "someone else's");
    std::ofstream(partial_temp_path(*reserved)) << "ours";
    Status published = publish_partial_output(*reserved);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error(), "File exists (os error 17)");
    EXPECT_EQ(dir.read("clip.mp4"), "someone else's");
    // The refused output does not linger either: the filled sibling is gone and the foreign file
    // is all that remains.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"clip.mp4"});
}

TEST(PublishPartialOutput, CleansUpWhenTheWriterLeftNothing) {
    TempDir dir;
    auto reserved = reserve_free_output_path(dir.path(), "clip", "mp4");
    ASSERT_TRUE(reserved);
    Status published = publish_partial_output(*reserved);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error(), "No such file or directory (os error 2)");
    // The failed publish ends the claim by itself and removes the empty placeholder, so the caller
    // has no clean-up to do.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(PrivatePartialPath, GivesAnotherWriterANameNobodyCouldPlant) {
    TempDir dir;
    auto reserved = reserve_free_output_path(dir.path(), "clip", "mp3");
    ASSERT_TRUE(reserved) << reserved.error();
    auto partial = private_partial_path(*reserved);
    ASSERT_TRUE(partial) << partial.error();
    // The file keeps its final name inside a private folder, so a writer that goes by the
    // extension still sees ".mp3".
    EXPECT_EQ(partial->filename(), "clip.mp3");
    EXPECT_EQ(partial->parent_path().parent_path(), dir.path());
    EXPECT_TRUE(partial->parent_path().filename().string().starts_with(".clip.mp3.partial-"));
    struct stat st {};
    // lstat does not follow links, so a link to a folder would not pass as one. Mode 0700 keeps
    // other users from placing anything inside.
    ASSERT_EQ(::lstat(partial->parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Every attempt of one output writes the same file.
    EXPECT_EQ(private_partial_path(*reserved).value(), *partial);

    std::ofstream(*partial, std::ios::binary) << "sound";
    // Just the claimed path is passed; the private file is found through the claim, and its folder
    // goes once the file has moved.
    ASSERT_TRUE(publish_partial_output(*reserved));
    EXPECT_EQ(read_file(*reserved), "sound");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"clip.mp3"});

    // A failure, a discard and a release all take the folder with them.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        auto other = reserve_free_output_path(dir.path(), "other", "wav");
        ASSERT_TRUE(other);
        auto inside = private_partial_path(*other);
        ASSERT_TRUE(inside);
        if (way == 0) {
            EXPECT_FALSE(publish_partial_output(*other));  // the writer left nothing
        } else {
            std::ofstream(*inside) << "half";
            if (way == 1)
                discard_reserved_output(*other);
            else
                release_reserved_output(*other);
        }
        EXPECT_FALSE(fs::exists(inside->parent_path()));
        // Tidies up for the next round: a released placeholder stays in the folder, and removing a
        // file that is already gone is no error.
        fs::remove(*other);
    }
    // The hidden path hangs on a claim, so asking for one at a name that was not reserved is
    // refused.
    EXPECT_FALSE(private_partial_path(dir / "never-claimed.mp3"));
}

// A folder output as Extract, PDF pages and "Copy to" make it: filled hidden, then given its free name.
TEST(FolderOutput, TakesTheFirstFreeNameOnlyOnceWhole) {
    TempDir dir;
    fs::create_directory(dir / "album");
    auto output = FolderOutput::create(dir.path(), "album");
    ASSERT_TRUE(output) << output.error();
    const fs::path hidden = output->path();
    EXPECT_EQ(hidden.parent_path(), dir.path());
    EXPECT_TRUE(hidden.filename().string().starts_with(".album.partial-")) << hidden;
    fs::create_directories(hidden / "raw/deep");
    std::ofstream(hidden / "raw/deep/p.jpg") << "picture";
    // This link leads back to the hidden folder itself. A walk that followed it would enter the
    // same tree again, so publishing and removal have to treat it as a plain entry.
    fs::create_directory_symlink("..", hidden / "raw/up");
    // Nothing under a final name while it fills, not even an empty folder.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"album", hidden.filename().string()}));
    dir.write("album (2)", "taken meanwhile");

    auto published = output->publish();
    ASSERT_TRUE(published) << published.error();
    // The name is picked at publish time: "album" was taken from the start and "album (2)"
    // appeared while the folder was filling, so 3 is the first free number.
    EXPECT_EQ(*published, dir / "album (3)");
    EXPECT_EQ(read_file(*published / "raw/deep/p.jpg"), "picture");
    EXPECT_EQ(dir.read("album (2)"), "taken meanwhile");
    struct stat st {};
    ASSERT_EQ(::lstat(published->c_str(), &st), 0);
    // The mask can only be read by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The folder must not keep tighter rights from its hidden time: with a mask of 022 the result
    // is 0755.
    EXPECT_EQ(st.st_mode & 0777, 0777u & ~mask);  // as a folder made by mkdir
    remove_unfinished_outputs();
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"album", "album (2)", "album (3)"}));

    // Discarded, dropped unpublished or left at an orderly exit: no trace; a name with no room for the hidden
    // one's affixes still gets a hidden folder.
    const std::string long_name(250, 'n');
    // Way 0 discards, way 1 leaves it to the end of the scope, and way 2 clears all unfinished
    // outputs while the object still lives, so its end must cope with a folder that is gone. The
    // 250-byte name leaves no room for a dot and ".partial-", so its hidden folder goes without
    // the name.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        {
            auto half = FolderOutput::create(dir.path(), way == 2 ? long_name : "half");
            ASSERT_TRUE(half) << half.error();
            EXPECT_TRUE(half->path().filename().string().starts_with(way == 2 ? ".partial-" : ".half.partial-"));
            fs::create_directories(half->path() / "a/b");
            std::ofstream(half->path() / "a/b/c.txt") << "half";
            if (way == 0) half->discard();
            if (way == 2) remove_unfinished_outputs();
        }
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"album", "album (2)", "album (3)"}));
    }
    EXPECT_FALSE(FolderOutput::create(dir.path(), "a/b"));
    EXPECT_FALSE(FolderOutput::create(dir / "missing", "x"));

    TempDir full;
    for (std::uint32_t n = 1; n <= 9999; ++n) std::ofstream(numbered_file_path(full.path(), "full", "", n));
    auto last = FolderOutput::create(full.path(), "full");
    // Creating still succeeds although all 9999 names are taken, because no final name is looked
    // for until the publish.
    ASSERT_TRUE(last);
    auto refused = last->publish();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no free folder name for full");
    // The object is still alive here, so the count shows that the refused publish itself removed
    // the hidden folder.
    EXPECT_EQ(names_in(full.path()).size(), 9999u);
}

TEST(OutputJournal, TheNextStartRemovesOnlyWhatAKilledRunLeftUnfinished) {
    TempDir data, dir;
    const fs::path journal = data / "outputs.journal";
    // The killed run, in a process of its own that ends without any clean-up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors or exit handlers, so its claims
    // stay on disk as after a kill. Its exit codes differ by step, because a failed assertion in
    // the child would not reach the parent's test result.
    if (child == 0) {
        start_output_journal(journal);
        auto waiting = reserve_free_output_path(dir.path(), "waiting", "webm");
        auto filling = reserve_free_output_path(dir.path(), "filling", "webm");
        auto replaced = reserve_free_output_path(dir.path(), "replaced", "mp4");
        auto written = reserve_free_output_path(dir.path(), "written", "mp4");
        auto finished = write_output_file(dir.path(), "finished", "txt", std::string_view("done"));
        if (!waiting || !filling || !replaced || !written || !finished) ::_exit(2);
        auto partial = private_partial_path(*filling);
        if (!partial) ::_exit(3);
        std::ofstream(*partial) << "half of it";
        // A name too long for its ".partial" sibling is filled under a short hidden one.
        auto long_name = reserve_free_output_path(dir.path(), std::string(246, 'n'), "txt");
        // The name has 246 + 4 = 250 bytes; a dot and ".partial" would make it 259, over the usual
        // 255.
        if (!long_name) ::_exit(7);
        auto long_partial = partial_path_for(*long_name);
        // The grandparent check shows that the file lies in a hidden folder directly inside the
        // output folder.
        if (!long_partial || long_partial->parent_path().parent_path() != dir.path()) ::_exit(8);
        std::ofstream(*long_partial) << "half";
        // A folder output killed halfway, and one that was finished.
        auto copying = FolderOutput::create(dir.path(), "copying");
        auto copied = FolderOutput::create(dir.path(), "copied");
        if (!copying || !copied) ::_exit(4);
        fs::create_directories(copying->path() / "sub");
        std::ofstream(copying->path() / "sub/1.txt") << "one";
        std::ofstream(copied->path() / "all.txt") << "all";
        if (!copied->publish()) ::_exit(6);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Meanwhile another program wrote a file of one claimed name and into another.
    fs::remove(dir / "replaced.mp4");
    dir.write("replaced.mp4", "another program's");
    dir.write("written.mp4", "written in place");
    // Makes sure the killed run did leave something, so that the clean-up below has work to do.
    ASSERT_GT(names_in(dir.path()).size(), 4u);

    EXPECT_FALSE(fs::exists(dir / "copying"));  // the half tree never had the final name

    start_output_journal(journal);
    // Starting again with the same journal file clears the previous run's leftovers. "written.mp4"
    // stays because it now holds bytes, though it began as a claim, and "replaced.mp4" because it
    // is another file under the claimed name. The finished outputs are no longer pending.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"replaced.mp4", "written.mp4", "finished.txt", "copied"}));
    EXPECT_EQ(dir.read("copied/all.txt"), "all");
    EXPECT_EQ(dir.read("replaced.mp4"), "another program's");
    EXPECT_EQ(dir.read("written.mp4"), "written in place");

    // This run journals its own claims, and forgets them once finished.
    auto mine = reserve_free_output_path(dir.path(), "mine", "png");
    ASSERT_TRUE(mine);
    // The claim is on disk as soon as it is made, which is what a later start depends on if this
    // process dies.
    EXPECT_NE(read_file(journal).find("mine.png"), std::string::npos);
    discard_reserved_output(*mine);
    EXPECT_EQ(read_file(journal), "");
    // The journal lies in this test's own folder, so the process is pointed away from it before
    // later tests make claims.
    start_output_journal({});
}

TEST(RemoveUnfinishedOutputs, RemovesOnlyWhatIsStillUnfinished) {
    TempDir dir;
    // Five claims in different states: one untouched, one with a half-filled sibling, one with a
    // file renamed over it, one released and one replaced atomically. Only the first two count as
    // unfinished.
    auto waiting = reserve_free_output_path(dir.path(), "waiting", "mp4");
    auto filling = reserve_free_output_path(dir.path(), "filling", "mp4");
    auto renamed_over = reserve_free_output_path(dir.path(), "moved", "txt");
    auto copied_into = reserve_free_output_path(dir.path(), "copied", "txt");
    auto tagged = reserve_free_output_path(dir.path(), "tagged", "jpg");
    ASSERT_TRUE(waiting && filling && renamed_over && copied_into && tagged);
    std::ofstream(partial_temp_path(*filling)) << "half";
    dir.write("source.txt", "moved here");
    fs::rename(dir / "source.txt", *renamed_over);
    std::ofstream(*copied_into, std::ios::binary | std::ios::trunc);  // an empty file copied in place
    // An empty result looks just like a placeholder, so releasing the claim is what saves it from
    // the removal below.
    release_reserved_output(*copied_into);
    ASSERT_TRUE(write_file_atomically(*tagged, std::string_view("tagged")));

    remove_unfinished_outputs();
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"moved.txt", "copied.txt", "tagged.jpg"}));
    EXPECT_EQ(dir.read("moved.txt"), "moved here");
    EXPECT_EQ(dir.read("tagged.jpg"), "tagged");
}

TEST(WriteOutputFile, ConcurrentWritersNeverShareAName) {
    TempDir dir;
    constexpr int k_threads = 8, k_each = 16;
    std::vector<std::thread> threads;
    // Sized before the threads start; a thread appends to its own inner list alone, so no lock is
    // needed.
    std::vector<std::vector<fs::path>> outputs(k_threads);
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < k_each; ++i) {
                const std::string content = std::to_string(t) + ":" + std::to_string(i);
                auto written = write_output_file(dir.path(), "photo", "webp", std::string_view(content));
                // A failed write is skipped here and shows up after the join as a list shorter
                // than 16.
                if (written) outputs[t].push_back(*written);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<fs::path> all;
    for (int t = 0; t < k_threads; ++t) {
        ASSERT_EQ(outputs[t].size(), std::size_t(k_each));
        for (int i = 0; i < k_each; ++i) {
            // The content names its thread and turn, so two writers that got the same path would
            // be caught by the text as well as by the count.
            EXPECT_EQ(read_file(outputs[t][i]), std::to_string(t) + ":" + std::to_string(i));
            all.insert(outputs[t][i]);
        }
    }
    EXPECT_EQ(all.size(), std::size_t(k_threads * k_each));
    EXPECT_EQ(names_in(dir.path()).size(), std::size_t(k_threads * k_each));
    // Eight threads with 16 files each make 128 outputs. The numbers run without gaps from the
    // plain name, so the highest is exactly 128.
    EXPECT_TRUE(fs::exists(dir / "photo (128).webp"));
}

}  // namespace
}  // namespace corvalind
