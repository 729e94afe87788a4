/*
 * Feeds raw failure texts of the shape "name: reason" to conversion_error_key and
 * describe_conversion_error and compares the outcome with the exact sentence a user reads in
 * English, French or Chinese. The key names the rule a reason falls under; the description sets
 * the file name and the translated reason into one frame, or passes on a refusal or
 * missing-support text of the program's own. Describing a failure also appends the raw text to
 * log.txt in the data folder, so the tests that do so first create a TempDataDir, and two of them
 * read the log back.
 */
#include "lib/failure/failure_text.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/missing_support.hpp"
#include "base/refusals.hpp"
#include "lib/failure/log.hpp"
#include "support/temp_dir.hpp"
#include "text_formats/text_pdf.hpp"

namespace corvalind {
namespace {

TEST(FailureText, EachRuleMapsItsSampleReasonAndRendersInEveryLanguage) {
    // Has to exist before the first description: each one writes a log line, and this gives it a
    // throwaway folder for as long as the test runs.
    testing::TempDataDir data;
    // One raw text with its rule key and the full sentence in each language. The views point at
    // string literals, so they stay valid throughout.
    struct Case {
        std::string_view raw;
        std::string_view key;
        std::string_view en, fr, zh;
    };
    // The words inside a row matter more than the row order. "password invalid data denied disk"
    // mixes words from the samples of four rules, and the expected key shows which one wins.
    // "decoder crashed" has no ": ", so the sentence uses a general word for the file ("file", "le
    // fichier", "文件") where the name would go.
    const Case cases[] = {
        {"report.pdf: Incorrect password", "err.password", "Couldn't convert report.pdf: it's password-protected.",
         "Impossible de convertir report.pdf : il est protégé par un mot de passe.",
         "无法转换 report.pdf：文件受密码保护。"},
        // Rule 3 comes before every other rule.
        {"a.pdf: password invalid data denied disk", "err.password", "Couldn't convert a.pdf: it's password-protected.",
         "Impossible de convertir a.pdf : il est protégé par un mot de passe.", "无法转换 a.pdf：文件受密码保护。"},
        {"song.m4a: Protected by DRM", "err.drm", "Couldn't convert song.m4a: it's protected by DRM.",
         "Impossible de convertir song.m4a : il est protégé par DRM.", "无法转换 song.m4a：文件受 DRM 保护。"},
        {"big.zip: Couldn't read big.zip: it is too large to open.", "err.too_large",
         "Couldn't convert big.zip: it's too large to open.",
         "Impossible de convertir big.zip : il est trop volumineux pour être ouvert.",
         "无法转换 big.zip：文件太大，无法打开。"},
        {"photo.heic: Invalid data found when processing input", "err.damaged",
         "Couldn't convert photo.heic: the file is damaged.",
         "Impossible de convertir photo.heic : le fichier est endommagé.", "无法转换 photo.heic：文件已损坏。"},
        {"clip.mp4: moov atom not found", "err.damaged", "Couldn't convert clip.mp4: the file is damaged.",
         "Impossible de convertir clip.mp4 : le fichier est endommagé.", "无法转换 clip.mp4：文件已损坏。"},
        {"x.mkv: Could not find codec parameters", "err.damaged", "Couldn't convert x.mkv: the file is damaged.",
         "Impossible de convertir x.mkv : le fichier est endommagé.", "无法转换 x.mkv：文件已损坏。"},
        {"a.png: Permission denied (os error 13)", "err.nowrite",
         "Couldn't convert a.png: Corvalind can't write there.",
         "Impossible de convertir a.png : Corvalind ne peut pas écrire ici.",
         "无法转换 a.png：Corvalind 无法写入该位置。"},
        {"a.png: Access is denied. (os error 5)", "err.nowrite", "Couldn't convert a.png: Corvalind can't write there.",
         "Impossible de convertir a.png : Corvalind ne peut pas écrire ici.",
         "无法转换 a.png：Corvalind 无法写入该位置。"},
        // Rule 7 before rule 8.
        {"a.png: no space, access denied", "err.nowrite", "Couldn't convert a.png: Corvalind can't write there.",
         "Impossible de convertir a.png : Corvalind ne peut pas écrire ici.",
         "无法转换 a.png：Corvalind 无法写入该位置。"},
        {"a.png: There is not enough space on the disk. (os error 112)", "err.disk_full",
         "Couldn't convert a.png: the disk is full.", "Impossible de convertir a.png : le disque est plein.",
         "无法转换 a.png：磁盘已满。"},
        {"decoder crashed", "err.unknown", "Couldn't convert file: something went wrong.",
         "Impossible de convertir le fichier : une erreur est survenue.", "无法转换 文件：出了点问题。"},
        // Only the reason is tested, never the file part.
        {"password.docx: decoding failed", "err.unknown", "Couldn't convert password.docx: something went wrong.",
         "Impossible de convertir password.docx : une erreur est survenue.", "无法转换 password.docx：出了点问题。"},
        // The reason keeps its own ": "; an empty file part stays empty.
        {": a: b", "err.unknown", "Couldn't convert : something went wrong.",
         "Impossible de convertir  : une erreur est survenue.", "无法转换 ：出了点问题。"},
        // The same missing-support reason in other letter case is no exact match.
        {"a.mp4: video and audio support is missing — reinstall corvalind.", "err.unknown",
         "Couldn't convert a.mp4: something went wrong.", "Impossible de convertir a.mp4 : une erreur est survenue.",
         "无法转换 a.mp4：出了点问题。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        const std::string_view raw = c.raw;
        // The first ": " divides name from reason, so a reason may hold more of them. For ": a: b"
        // the search gives 0, the name is empty and the reason starts at offset 2 as "a: b".
        // Without a match the whole text is the reason.
        const std::size_t colon = raw.find(": ");
        // No file name is passed here, so the reason has to decide the key by itself. In the
        // big.zip row it still contains the inner "Couldn't read big.zip: " and must give
        // err.too_large all the same.
        EXPECT_EQ(conversion_error_key(colon == raw.npos ? raw : raw.substr(colon + 2)), c.key);
        // The description gets the undivided text and splits it itself, so these three checks also
        // show that it cuts where the loop does.
        EXPECT_EQ(describe_conversion_error(c.raw, Language::English), c.en);
        EXPECT_EQ(describe_conversion_error(c.raw, Language::French), c.fr);
        EXPECT_EQ(describe_conversion_error(c.raw, Language::Chinese), c.zh);
    }
}

TEST(FailureText, ReasonsAreMatchedWithoutTheFileNameAndPaths) {
    testing::TempDataDir data;
    // English is the one language compared here; the French and Chinese sentences for these keys
    // are covered by the table in the test above.
    struct Case {
        std::string_view raw;
        std::string_view key;
        std::string_view en;
    };
    // Several names and folders contain words that belong to a rule. If the repeated name stayed
    // in the reason, passwords-2024.jpg would land on err.password, which wins over the
    // damaged-file rule. In the same way the folder in /media/space/ would turn an input/output
    // error into a full disk.
    const Case cases[] = {
        {"passwords-2024.jpg: Couldn't read passwords-2024.jpg: file is damaged.", "err.damaged",
         "Couldn't convert passwords-2024.jpg: the file is damaged."},
        {"drm-notes.txt: Couldn't read drm-notes.txt: it is too large to open.", "err.too_large",
         "Couldn't convert drm-notes.txt: it's too large to open."},
        // ffmpeg names the path it writes; the folders on it say nothing.
        {"song.wav: Error writing trailer of file:/home/me/drm/disk/.song.mp3.partial-Ab12Cd/song.mp3: Invalid "
         "argument",
         "err.unknown", "Couldn't convert song.wav: something went wrong."},
        {"song.wav: Error closing file file:/home/me/password/.song.flac.partial-Ab12Cd/song.flac: No space left on "
         "device",
         "err.disk_full", "Couldn't convert song.wav: the disk is full."},
        {"space.png: Couldn't read /media/space/space.png: Input/output error", "err.unknown",
         "Couldn't convert space.png: something went wrong."},
        // A one-letter name is no mention of itself inside other words.
        {"e: Couldn't read e: file is damaged.", "err.damaged", "Couldn't convert e: the file is damaged."},
        {"a.mkv: Read-only file system (os error 30)", "err.nowrite",
         "Couldn't convert a.mkv: Corvalind can't write there."},
        {"a.mkv: Operation not permitted (os error 1)", "err.nowrite",
         "Couldn't convert a.mkv: Corvalind can't write there."},
        {"a.mkv: av_interleaved_write_frame(): File too large", "err.disk_full",
         "Couldn't convert a.mkv: the disk is full."},
        {"list.mp4: [hls @ 0x55d0] Format not on whitelist 'mov,matroska'", "err.damaged",
         "Couldn't convert list.mp4: the file is damaged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        // Each row must contain ": ", as there is no check for npos here. A row without it would
        // make colon + 2 wrap round to 1, and the reason would become the text minus its first
        // character.
        const std::size_t colon = c.raw.find(": ");
        // The second argument is the name the job gave. With it the key function can leave
        // mentions of that file out of the match, as the description does from the raw text.
        EXPECT_EQ(conversion_error_key(c.raw.substr(colon + 2), c.raw.substr(0, colon)), c.key);
        EXPECT_EQ(describe_conversion_error(c.raw, Language::English), c.en);
    }
}

TEST(FailureText, CapitalLettersMatchAfterLowerCasing) {
    testing::TempDataDir data;
    EXPECT_EQ(describe_conversion_error("film.m4v: DRM", Language::English),
              "Couldn't convert film.m4v: it's protected by DRM.");
    // The reason puts a capital outside ASCII in front of the ASCII capitals, so lower-casing has
    // to cope with multi-byte characters and still yield the damaged-file sentence.
    EXPECT_EQ(describe_conversion_error("x.doc: Ce fichier est ENDOMMAGÉ DAMAGED", Language::English),
              "Couldn't convert x.doc: the file is damaged.");
}

TEST(FailureText, MissingSupportTextsStandAloneAndTranslated) {
    testing::TempDataDir data;
    // Both constants are complete reasons; the name and ": " in front give them the raw shape that
    // describe_conversion_error takes apart.
    const std::string ffmpeg = "a.mp4: " + std::string(k_ffmpeg_missing_text);
    const std::string pdf = "b.pdf: " + std::string(k_pdf_missing_text);
    // size() counts bytes, not characters: the dash in this text takes three bytes in UTF-8, so 57
    // characters make 59. A change of wording or dash shows up here before the comparisons below.
    EXPECT_EQ(k_ffmpeg_missing_text.size(), 59u);
    EXPECT_EQ(k_pdf_missing_text.size(), 44u);
    // The result equals the constant itself: the "Couldn't convert" frame and the name a.mp4 are
    // both dropped, because the text is about the installation and not about the file.
    EXPECT_EQ(describe_conversion_error(ffmpeg, Language::English), k_ffmpeg_missing_text);
    EXPECT_EQ(describe_conversion_error(ffmpeg, Language::French),
              "La prise en charge de la vidéo et de l'audio est absente — réinstallez Corvalind.");
    EXPECT_EQ(describe_conversion_error(ffmpeg, Language::Chinese), "缺少视频和音频支持 — 请重新安装 Corvalind。");
    EXPECT_EQ(describe_conversion_error(pdf, Language::English), k_pdf_missing_text);
    EXPECT_EQ(describe_conversion_error(pdf, Language::French),
              "La prise en charge des PDF est absente. Réinstallez Corvalind.");
    EXPECT_EQ(describe_conversion_error(pdf, Language::Chinese), "缺少 PDF 支持。请重新安装 Corvalind。");
    // Without a file part the whole text is the reason.
    EXPECT_EQ(describe_conversion_error(k_pdf_missing_text, Language::French),
              "La prise en charge des PDF est absente. Réinstallez Corvalind.");
}

// Works on the refusal table and translate_key directly, so a newly added refusal is checked
// without a new row here. Nothing is described, hence no data folder.
TEST(FailureText, EveryRefusalHasItsRowInEveryLanguage) {
    // Matches slots such as {d}, which refusal_text fills with a value. A slot name with a digit,
    // capital or underscore would not be seen.
    static const std::regex placeholder(R"(\{[a-z]+\})");
    // Collects the slot names as a set, so a translation may put them in another order or repeat
    // one and still count as equal.
    const auto names = [](std::string_view text) {
        std::set<std::string> found;
        // The regex iterator keeps pointing into the string it scans, so the copy has to live
        // until the loop ends.
        const std::string owned(text);
        for (auto it = std::sregex_iterator(owned.begin(), owned.end(), placeholder); it != std::sregex_iterator();
             ++it)
            found.insert(it->str());
        return found;
    };
    for (const Refusal& refusal : refusal_table()) {
        SCOPED_TRACE(std::string(refusal.key));
        std::string_view english = refusal.text;
        // Removes one full stop at most, to match the stored English row. Left in, it would give a
        // sentence ending in two.
        if (english.ends_with(".")) english.remove_suffix(1);  // the frame has its own full stop
        EXPECT_EQ(translate_key(refusal.key, Language::English), english);
        for (Language language : {Language::French, Language::Chinese}) {
            const std::string_view text = translate_key(refusal.key, language);
            // Catches a row whose translation is still the English wording.
            EXPECT_NE(text, english);
            // A translation that lost a slot would drop its value from the sentence, and one with
            // an extra slot would have nothing to fill it with.
            EXPECT_EQ(names(text), names(refusal.text));
        }
    }
}

TEST(FailureText, ARefusalIsTheReasonInTheLanguageAndARawTextKeepsItsRule) {
    testing::TempDataDir data;
    // Fills the {d} slot with 8.0 before the text is described. The description therefore has to
    // recognise the finished English sentence as this refusal, get 8.0 back out of it and set it
    // into the French or Chinese wording.
    const std::string trim = "clip.mp4: " + refusal_text(k_refuse_trim_start, {{"d", "8.0"}});
    EXPECT_EQ(describe_conversion_error(trim, Language::English),
              "Couldn't convert clip.mp4: Trim needs a start inside the 8.0s clip.");
    EXPECT_EQ(describe_conversion_error(trim, Language::French),
              "Impossible de convertir clip.mp4 : le découpage demande un début dans le clip de 8.0 s.");
    EXPECT_EQ(describe_conversion_error(trim, Language::Chinese),
              "无法转换 clip.mp4：剪辑的开始时间必须在 8.0 秒的片段之内。");
    // The refusal's own full stop is not doubled.
    EXPECT_EQ(describe_conversion_error("a.pdf: Merge needs two or more PDFs.", Language::English),
              "Couldn't convert a.pdf: Merge needs two or more PDFs.");
    // ffmpeg's words that merely resemble one stay raw.
    EXPECT_EQ(describe_conversion_error("a.jpg: the metadata is too large", Language::English),
              "Couldn't convert a.jpg: something went wrong.");
    // One line for each of the five calls above, in call order: three times the trim text, then
    // the merge and metadata texts. What is logged is the raw English, whatever language was asked
    // for.
    EXPECT_EQ(data.read("log.txt"), trim + "\n" + trim + "\n" + trim +
                                        "\na.pdf: Merge needs two or more PDFs.\na.jpg: the metadata is too large\n");
}

TEST(FailureText, AConverterRefusalInItsOwnFrameIsShownWithItsReason) {
    testing::TempDataDir data;
    // The bytes are U+4E16, a space and U+E000. The sentences below name U+E000, so the character
    // in front must not be the one the converter refuses.
    data.write("private.txt", "\xE4\xB8\x96 \xEE\x80\x80\n");  // U+E000, private use: no face draws it
    const auto pdf = convert_text_to_pdf(data / "private.txt", data.path(), TextPdfFont::Proportional);
    // Stops the test here if the conversion succeeds, because the next line reads the error.
    ASSERT_FALSE(pdf);
    // The error already carries a frame with the file's name, so the raw text names private.txt
    // twice. The description has to strip the inner frame, or the name would show up twice in the
    // sentence.
    const std::string raw = "private.txt: " + pdf.error();  // as the conversion job reports it
    const struct {
        Language language;
        std::string_view text;
    } shown[] = {
        {Language::English, "Couldn't convert private.txt: no installed font has a glyph for U+E000."},
        {Language::French, "Impossible de convertir private.txt : aucune police installée n'a de glyphe pour U+E000."},
        {Language::Chinese, "无法转换 private.txt：没有已安装的字体包含 U+E000 的字形。"},
    };
    for (const auto& [language, text] : shown) EXPECT_EQ(describe_conversion_error(raw, language), text);
    // Only the frame of the file the job names holds a refusal.
    EXPECT_EQ(describe_conversion_error("a.txt: Couldn't convert b.txt: no installed font has a glyph for U+E000.",
                                        Language::English),
              "Couldn't convert a.txt: something went wrong.");
}

// The converters' own words on a file, alone or inside a frame naming it, are reasons of their own: none of
// them is "something went wrong", nor what a substring would make of it (a full disk for a tar member's size).
TEST(FailureText, AConverterRefusalInAnyOfItsFramesIsShownWithItsReason) {
    testing::TempDataDir data;
    // The big.iso row shows why a refusal has to be recognised before the substring rules run: its
    // reason contains "file too large", which av_interleaved_write_frame's message above maps to a
    // full disk. In the notes.txt row the reason has its own ": " and no full stop, so it is kept
    // whole and the frame adds the stop.
    const struct {
        std::string_view raw;
        Language language;
        std::string_view shown;
    } cases[] = {
        {"a.zip: Couldn't extract a.zip: the archive is empty.", Language::French,
         "Impossible de convertir a.zip : l'archive est vide."},
        {"b.epub: Couldn't convert b.epub: there's no text in it.", Language::Chinese,
         "无法转换 b.epub：其中没有文字。"},
        {"notes.txt: invalid utf-16: lone surrogate found", Language::English,
         "Couldn't convert notes.txt: invalid utf-16: lone surrogate found."},
        {"big.iso: file too large for a tar member", Language::French,
         "Impossible de convertir big.iso : fichier trop volumineux pour une archive TAR."},
        {"c.pdf: Can't merge c.pdf: it isn't a PDF.", Language::English, "Couldn't convert c.pdf: it isn't a PDF."},
        // A frame that holds no refusal keeps the substring rules.
        {"d.zip: Couldn't read d.zip: file is damaged.", Language::English,
         "Couldn't convert d.zip: the file is damaged."},
    };
    // The raw text is printed on failure because the rows have no names.
    for (const auto& c : cases) EXPECT_EQ(describe_conversion_error(c.raw, c.language), c.shown) << c.raw;
}

TEST(FailureText, LogsTheRawTextAsOneLine) {
    // Both results are thrown away, since the log is what counts here. The second text has its
    // line break in the name part, before the ": ", and two calls must leave exactly two lines.
    testing::TempDataDir data;
    (void)describe_conversion_error("photo.heic: Invalid data found when processing input", Language::English);
    (void)describe_conversion_error("two\nlines: here", Language::English);
    // A line break inside a text is written escaped: one failure, one line.
    EXPECT_EQ(data.read("log.txt"), "photo.heic: Invalid data found when processing input\ntwo\\nlines: here\n");
}

}  // namespace
}  // namespace corvalind
