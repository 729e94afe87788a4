#include "video_tools/audio_tools.hpp"

#include "base/missing_support.hpp"
#include "video_tools/tool_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvalind {
namespace {

using testing::Args;
using testing::k_fails;
using testing::k_writes;
using testing::k_writes_nothing;
using testing::operator+;
using testing::ToolFixture;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Script lines for a probe: "err:" lines are what ffmpeg prints on stderr and "exit:" is its
// status. ffmpeg given an input and no output describes the file, complains and exits with 1, so a
// probe has to read the description in spite of the failure. An empty duration leaves the Duration
// line out, which stands for a file of unknown length.
std::vector<std::string> sound_probe(const std::string& duration) {
    std::vector<std::string> lines;
    if (!duration.empty()) lines.push_back("err:  Duration: " + duration + ", start: 0.000000, bitrate: 128 kb/s");
    lines.insert(lines.end(), {"err:  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s",
                               "err:At least one output file must be specified", "exit:1"});
    return lines;
}

// ffmpeg's description of the file of a run, up to the line that turns to
// the output; then `then`.
std::vector<std::string> sound_described(const std::string& duration, const std::vector<std::string>& then) {
    std::vector<std::string> lines = {"err:Input #0, mp3, from 'talk.mp3':"};
    // The two spaces after "err:" pick the Duration and Stream lines. The complaint about a
    // missing output and the exit status are dropped, because here the description belongs to a
    // run that goes on to write a file.
    for (const std::string& line : sound_probe(duration))
        if (line.starts_with("err:  ")) lines.push_back(line);
    // This line ends the description of the input; a Duration read from a run must come before it.
    lines.push_back("err:Output #0, mp3, to 'out':");
    lines.insert(lines.end(), then.begin(), then.end());
    return lines;
}

// The same arguments as the mp3 row of the format table; a change there has to be made here too.
const Args k_mp3_codec = {"-c:a", "libmp3lame", "-q:a", "2"};

// One successful call: what goes in, how the fake ffmpeg answers, and what must have been run and
// written.
struct ArgRow {
    const char* name;
    std::string tool;
    std::string input;
    json params;
    // The outer list is in run order, so its length is normally the number of runs in `expected`.
    std::vector<std::vector<std::string>> scripts;
    // A function and not a list, because the input and temporary paths are known only once the
    // row's fixture exists.
    std::function<std::vector<Args>(const ToolFixture&)> expected;
    std::string output;
    // True where at least one run encodes and is started as a progress run; plain copies and the
    // picture run quietly and report nothing.
    bool reports_progress;
    std::uintmax_t input_bytes = 0;  // the input grown to this size (a compress needs a source it can shrink)
};

TEST(AudioToolArguments, EveryRunGetsItsExactVector) {
    using F = const ToolFixture&;
    // The graph for a bleep from 5 to 6 seconds. A stream can feed just one filter, so asplit
    // makes a copy for each piece. asetpts restarts each piece's clock at zero, as concat expects,
    // and volume=0 mutes the middle one without changing its length. The last piece has no end and
    // runs to the end of the file.
    const std::string three_segments =
        "[0:a]asplit=3[s0][s1][s2];[s0]atrim=end=5.000,asetpts=PTS-STARTPTS[t0];"
        "[s1]atrim=start=5.000:end=6.000,asetpts=PTS-STARTPTS,volume=0[t1];"
        "[s2]atrim=start=6.000,asetpts=PTS-STARTPTS[t2];[t0][t1][t2]concat=n=3:v=0:a=1[out]";
    // The filter graph replaces ffmpeg's own choice of streams, so its [out] has to be mapped by
    // name.
    auto bleep_run = [](F f, const std::string& graph) {
        return f.progress_run(Args{"-i", f.in(0), "-filter_complex", graph, "-map", "[out]"} + k_mp3_codec +
                              Args{"-f", "mp3", f.temp("talk Bleeped.mp3")});
    };
    // For bleeps whose first graph already fits the file: one run is all that may be recorded.
    auto bleep_graph = [&](F f, const std::string& graph) {
        return std::vector<Args>{bleep_run(f, graph)};
    };
    // The first run takes the file to go on past the bleep; its description says otherwise.
    auto bleep_again = [&](F f, const std::string& first, const std::string& graph) {
        return std::vector<Args>{bleep_run(f, first), bleep_run(f, graph)};
    };
    // `rate` is either a fixed bitrate or a quality. A probe comes first only where a bitrate has
    // to be worked out from the duration. -vn drops a cover picture, which would otherwise count
    // as a video stream.
    auto compress = [](F f, const Args& rate, bool probed) {
        std::vector<Args> runs;
        if (probed) runs.push_back(f.probe(0));
        runs.push_back(f.progress_run(Args{"-i", f.in(0), "-vn", "-c:a", "libmp3lame"} + rate +
                                      Args{"-f", "mp3", f.temp("voice Compressed.mp3")}));
        return runs;
    };
    const std::vector<ArgRow> rows = {
        {"trim keeps a copy with bytes; times as texts",
         "Trim",
         "Song.MP3",
         json{{"start", "2.5"}, {"end", " 7 "}},
         {sound_probe("00:01:00.00"), k_writes},
         [](F f) {
             // " 7 " and "2.5" arrive as texts and are written with three decimals. The upper-case
             // extension is lowered for both the muxer and the output name.
             return std::vector<Args>{f.probe(0), f.quiet({"-i", f.in(0), "-ss", "2.500", "-to", "7.000", "-map", "0",
                                                           "-c", "copy", "-f", "mp3", f.temp("Song Trimmed.mp3")})};
         },
         "Song Trimmed.mp3",
         false},
        {"trim re-encodes the first audio stream after an empty copy; an end past the file's is brought back",
         "Trim",
         "take.m4a",
         json{{"start", 0}, {"end", 9999}},
         {sound_probe("00:00:30.00"), k_writes_nothing, k_writes},
         [](F f) {
             // The end of 9999 becomes the probed 30 seconds. Both tries share this range, so the
             // encoded one covers the same part as the failed copy.
             const Args range = {"-i", f.in(0), "-ss", "0.000", "-to", "30.000"};
             // The copy exits well but writes no bytes, which counts as a failure and leads to the
             // encode. That one takes the first audio stream alone and writes to the same
             // temporary name.
             return std::vector<Args>{
                 f.probe(0), f.quiet(range + Args{"-map", "0", "-c", "copy", "-f", "ipod", f.temp("take Trimmed.m4a")}),
                 f.progress_run(range + Args{"-map", "0:a:0", "-c:a", "aac", "-b:a", "192k", "-f", "ipod",
                                             f.temp("take Trimmed.m4a")})};
         },
         "take Trimmed.m4a",
         true},
        {"bleep at 5 for 1 of 60 seconds: three segments, in one run",
         "Bleep",
         "talk.mp3",
         json{{"at", 5}, {"dur", 1}},
         {sound_described("00:01:00.00", k_writes)},
         [&](F f) { return bleep_graph(f, three_segments); },
         "talk Bleeped.mp3",
         true},
        {"bleep without a known length keeps a trailing segment",
         "Bleep",
         "talk.mp3",
         json{{"at", "5"}, {"dur", 1}},
         {sound_described("", k_writes)},
         [&](F f) { return bleep_graph(f, three_segments); },
         "talk Bleeped.mp3",
         true},
        {"bleep at 0 for 2 of 60 seconds: muted, then kept",
         "Bleep",
         "talk.mp3",
         json{{"at", 0}, {"dur", 2}},
         {sound_described("00:01:00.00", k_writes)},
         [&](F f) {
             // With a start at 0 there is nothing to keep in front, so the muted piece comes first
             // and the graph has two pieces instead of three.
             return bleep_graph(f,
                                "[0:a]asplit=2[s0][s1];[s0]atrim=start=0.000:end=2.000,asetpts=PTS-STARTPTS,"
                                "volume=0[t0];[s1]atrim=start=2.000,asetpts=PTS-STARTPTS[t1];"
                                "[t0][t1]concat=n=2:v=0:a=1[out]");
         },
         "talk Bleeped.mp3",
         true},
        {"bleep at 58 for 5 of 60 seconds: no trailing segment",
         "Bleep",
         "talk.mp3",
         json{{"at", 58}, {"dur", 5}},
         {sound_described("00:01:00.00", k_writes), k_writes},
         [&](F f) {
             // 58 + 5 is 63, past the 60 seconds that the first run's description reports. A piece
             // starting at 63 would be empty, so the second run leaves it out. The muted piece
             // keeps its end of 63, since atrim simply stops where the audio does.
             return bleep_again(f,
                                "[0:a]asplit=3[s0][s1][s2];[s0]atrim=end=58.000,asetpts=PTS-STARTPTS[t0];"
                                "[s1]atrim=start=58.000:end=63.000,asetpts=PTS-STARTPTS,volume=0[t1];"
                                "[s2]atrim=start=63.000,asetpts=PTS-STARTPTS[t2];[t0][t1][t2]concat=n=3:v=0:a=1[out]",
                                "[0:a]asplit=2[s0][s1];[s0]atrim=end=58.000,asetpts=PTS-STARTPTS[t0];"
                                "[s1]atrim=start=58.000:end=63.000,asetpts=PTS-STARTPTS,volume=0[t1];"
                                "[t0][t1]concat=n=2:v=0:a=1[out]");
         },
         "talk Bleeped.mp3",
         true},
        {"bleep at 59.9 of 60 seconds is inside",
         "Bleep",
         "talk.mp3",
         json{{"at", 59.9}, {"dur", 1}},
         {sound_described("00:01:00.00", k_writes), k_writes},
         [&](F f) {
             // 59.9 is still before 60, so the bleep is accepted and runs to 60.9; a start at
             // exactly 60 is refused, as a row of the error table shows. The first run again
             // assumes audio after the bleep and the second drops it.
             return bleep_again(f,
                                "[0:a]asplit=3[s0][s1][s2];[s0]atrim=end=59.900,asetpts=PTS-STARTPTS[t0];"
                                "[s1]atrim=start=59.900:end=60.900,asetpts=PTS-STARTPTS,volume=0[t1];"
                                "[s2]atrim=start=60.900,asetpts=PTS-STARTPTS[t2];[t0][t1][t2]concat=n=3:v=0:a=1[out]",
                                "[0:a]asplit=2[s0][s1];[s0]atrim=end=59.900,asetpts=PTS-STARTPTS[t0];"
                                "[s1]atrim=start=59.900:end=60.900,asetpts=PTS-STARTPTS,volume=0[t1];"
                                "[t0][t1]concat=n=2:v=0:a=1[out]");
         },
         "talk Bleeped.mp3",
         true},
        {"bleep covering the whole file silences the first stream",
         "Bleep",
         "talk.wav",
         json{{"at", 0}, {"dur", 10}},
         {sound_described("00:00:08.00", k_writes), k_writes},
         [](F f) {
             // Both runs must name the same temporary file, as the second replaces what the first
             // one wrote.
             const std::string temp = f.temp("talk Bleeped.wav");
             // The first run expects audio after second 10, but the file is 8 seconds long. That
             // leaves a single muted piece with nothing to join, so the second run needs no graph
             // and puts volume=0 on the first audio stream.
             return std::vector<Args>{
                 f.progress_run({"-i", f.in(0), "-filter_complex",
                                 "[0:a]asplit=2[s0][s1];[s0]atrim=start=0.000:end=10.000,asetpts=PTS-STARTPTS,"
                                 "volume=0[t0];[s1]atrim=start=10.000,asetpts=PTS-STARTPTS[t1];"
                                 "[t0][t1]concat=n=2:v=0:a=1[out]",
                                 "-map", "[out]", "-c:a", "pcm_s16le", "-f", "wav", temp}),
                 f.progress_run(
                     {"-i", f.in(0), "-map", "0:a:0", "-af", "volume=0", "-c:a", "pcm_s16le", "-f", "wav", temp})};
         },
         "talk Bleeped.wav",
         true},
        {"compress 25 MB over 600 s clamps to 320k",
         "Compress",
         "voice.wav",
         json{{"target_mb", 25}},
         {sound_probe("00:10:00.00"), k_writes},
         [&](F f) {
             // 25 MB is 200,000,000 bits; over 600 seconds that is about 333 kbps, above the
             // ceiling of 320. The source is grown to 100 MB, about 1333 kbps, so that its own
             // rate doesn't hold the result down.
             return compress(f, {"-b:a", "320k"}, true);
         },
         "voice Compressed.mp3",
         true,
         100'000'000},
        {"compress 5 MB over 600 s: 67k",
         "Compress",
         "voice.wav",
         json{{"target_mb", "5"}},
         {sound_probe("00:10:00.00"), k_writes},
         [&](F f) {
             // 40,000,000 bits over 600 seconds is 66.7 kbps, rounded to 67. A target given as
             // text counts like a number.
             return compress(f, {"-b:a", "67k"}, true);
         },
         "voice Compressed.mp3",
         true,
         100'000'000},
        {"compress 1 MB over 600 s clamps to 64k",
         "Compress",
         "voice.wav",
         json{{"target_mb", 1}},
         {sound_probe("00:10:00.00"), k_writes},
         [&](F f) {
             // 1 MB would mean about 13 kbps, so the floor of 64 takes over and wins against the
             // target.
             return compress(f, {"-b:a", "64k"}, true);
         },
         "voice Compressed.mp3",
         true,
         100'000'000},
        // 7.2 MB over 600 s is a 96 kbps source: the MP3 rate below 9/10 of it.
        {"compress holds the rate below the source's own",
         "Compress",
         "voice.mp3",
         json{{"target_mb", 25}},
         {sound_probe("00:10:00.00"), k_writes},
         [&](F f) {
             // The target alone would give 320k. Nine tenths of 96 is 86.4, and the highest MP3
             // rate under that is 80.
             return compress(f, {"-b:a", "80k"}, true);
         },
         "voice Compressed.mp3",
         true,
         7'200'000},
        {"compress without a target: variable rate, no probe",
         "Compress",
         "voice.txt",
         json::object(),
         {k_writes},
         [&](F f) {
             // Quality 5 needs no duration, which saves the probe. The .txt input passes because
             // Compress always writes an MP3 and doesn't look up a format for the input's
             // extension.
             return compress(f, {"-q:a", "5"}, false);
         },
         "voice Compressed.mp3",
         true},
        {"compress with target 0: variable rate, no probe",
         "Compress",
         "voice.wav",
         json{{"target_mb", 0}},
         {k_writes},
         [&](F f) {
             // Zero counts as no target and is not turned into a bitrate.
             return compress(f, {"-q:a", "5"}, false);
         },
         "voice Compressed.mp3",
         true},
        {"metadata copies every stream without tags, chapters or data",
         "Metadata",
         "a.flac",
         json::object(),
         {k_writes},
         [](F f) {
             // -map 0 takes every stream where ffmpeg would pick one of a kind, and -dn then
             // leaves out the data streams. With -c copy the sound itself is not encoded again.
             return std::vector<Args>{
                 f.quiet({"-i", f.in(0), "-map", "0", "-dn", "-map_metadata", "-1", "-map_chapters", "-1", "-c", "copy",
                          "-f", "flac", f.temp("a Clean.flac")})};
         },
         "a Clean.flac",
         false},
        {"channels downmixes to one",
         "Channels",
         "a.ogg",
         json::object(),
         {k_writes},
         [](F f) {
             // Changing the number of channels needs an encode, so the codec arguments of the
             // input's own format follow -ac 1.
             return std::vector<Args>{f.progress_run({"-i", f.in(0), "-vn", "-ac", "1", "-c:a", "libvorbis", "-q:a",
                                                      "5", "-f", "ogg", f.temp("a Mono.ogg")})};
         },
         "a Mono.ogg",
         true},
        {"edit tags with the form's four texts, empty ones written",
         "Edit Tags",
         "a.aif",
         json{{"title", "A"}, {"artist", ""}, {"comment", ""}, {"copyright", "B"}},
         {k_writes},
         [](F f) {
             // The stream's own comments too, and an ID3v2 block: AIFF's chunks have no artist.
             return std::vector<Args>{f.quiet({"-i",
                                               f.in(0),
                                               "-map",
                                               "0",
                                               "-c",
                                               "copy",
                                               "-metadata",
                                               "title=A",
                                               "-metadata",
                                               "artist=",
                                               "-metadata",
                                               "comment=",
                                               "-metadata",
                                               "copyright=B",
                                               "-metadata:s:a:0",
                                               "title=A",
                                               "-metadata:s:a:0",
                                               "artist=",
                                               "-metadata:s:a:0",
                                               "comment=",
                                               "-metadata:s:a:0",
                                               "copyright=B",
                                               "-write_id3v2",
                                               "1",
                                               "-f",
                                               "aiff",
                                               f.temp("a Tagged.aif")})};
         },
         "a Tagged.aif",
         false},
        {"edit tags tries the first audio stream alone after a failure",
         "Edit Tags",
         "a.mp3",
         json{{"fields", {{"artist", "Ann"}}}},
         {k_fails, k_writes},
         [](F f) {
             // The tags may also come inside "fields". Just the artist is given, so no argument
             // touches the other tags. The second try repeats the same tags but maps the first
             // audio stream alone, for files with some other stream that the muxer won't take.
             return std::vector<Args>{
                 f.quiet({"-i", f.in(0), "-map", "0", "-c", "copy", "-metadata", "artist=Ann", "-metadata:s:a:0",
                          "artist=Ann", "-f", "mp3", f.temp("a Tagged.mp3")}),
                 f.quiet({"-i", f.in(0), "-map", "0:a:0", "-c:a", "copy", "-metadata", "artist=Ann", "-metadata:s:a:0",
                          "artist=Ann", "-f", "mp3", f.temp("a Tagged.mp3")})};
         },
         "a Tagged.mp3",
         false},
        {"normalize resamples through -ar",
         "Normalize",
         "a.opus",
         json::object(),
         {k_writes},
         [](F f) {
             // Without -ar the filter's own output rate could reach the encoder; loudnorm may
             // raise it to 192 kHz.
             return std::vector<Args>{
                 f.progress_run({"-i", f.in(0), "-vn", "-af", "loudnorm=I=-16:TP=-1.5:LRA=11", "-ar", "48000", "-c:a",
                                 "libopus", "-b:a", "128k", "-f", "opus", f.temp("a Normalized.opus")})};
         },
         "a Normalized.opus",
         true},
        {"visualize writes one PNG whatever the input",
         "Visualize",
         "a 50%d.xyz",
         json::object(),
         {k_writes},
         [](F f) {
             // The picture is always a PNG, so the unknown .xyz extension doesn't matter. -update
             // 1 makes the image writer take the name as it stands, which keeps the %d in it from
             // being read as a frame number.
             return std::vector<Args>{
                 f.quiet({"-i", f.in(0), "-filter_complex", "showwavespic=s=1920x480[w]", "-map", "[w]", "-frames:v",
                          "1", "-c:v", "png", "-f", "image2", "-update", "1", f.temp("a 50%d Waveform.png")})};
         },
         "a 50%d Waveform.png",
         false},
    };
    for (const ArgRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row starts the run count, the folder and the progress list
        // afresh.
        ToolFixture f({row.input});
        // This has to come before the tool runs, since Compress works out the source's rate from
        // its size. Zero leaves the input as the fixture made it.
        if (row.input_bytes) fs::resize_file(f.inputs.front(), row.input_bytes);
        // Runs are counted from 1, the vector from 0.
        for (std::size_t i = 0; i < row.scripts.size(); ++i) f.fake.script_run(int(i + 1), row.scripts[i]);
        ToolOutputs out = run_audio_tool(row.tool, f.inputs, f.dir.path(), row.params, f.progress);
        ASSERT_TRUE(out.ok()) << out.error();
        // Comparing the whole list also catches a run too many, such as a needless probe or retry.
        EXPECT_EQ(f.runs(), row.expected(f));
        EXPECT_EQ(*out, std::vector<fs::path>{f.dir / row.output});
        // The folder may hold the inputs and the output and nothing else, so a temporary file left
        // behind fails here.
        EXPECT_EQ(f.folder_names(), f.names_with({row.output}));
        EXPECT_EQ(!f.reported.empty(), row.reports_progress);
    }
}

// The rows tie each extension to a muxer and to codec arguments. The muxer's name often differs
// from the extension: m4a needs "ipod", aac "adts" and wma "asf".
TEST(AudioToolArguments, FormatTable) {
    const std::vector<std::tuple<std::string, std::string, Args>> rows = {
        {"mp3", "mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
        {"m4a", "ipod", {"-c:a", "aac", "-b:a", "192k"}},
        {"aac", "adts", {"-c:a", "aac", "-b:a", "192k"}},
        {"wav", "wav", {"-c:a", "pcm_s16le"}},
        {"flac", "flac", {"-c:a", "flac"}},
        {"ogg", "ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
        {"opus", "opus", {"-c:a", "libopus", "-b:a", "128k"}},
        {"aif", "aiff", {"-c:a", "pcm_s16be"}},
        {"aiff", "aiff", {"-c:a", "pcm_s16be"}},
        {"wma", "asf", {"-c:a", "wmav2", "-b:a", "192k"}},
    };
    for (const auto& [ext, muxer, codec] : rows) {
        EXPECT_EQ(pick_audio_muxer(ext), muxer) << ext;
        EXPECT_EQ(build_audio_codec_args(ext), codec) << ext;
    }
    // Both lookups take a lower-case extension without its dot and return nothing for others.
    // "MP3" is therefore unknown here, and a caller has to lower it first, as the trim of Song.MP3
    // shows.
    for (const char* none : {"MP3", "", "txt", "mp4"}) {
        EXPECT_FALSE(pick_audio_muxer(none)) << none;
        EXPECT_FALSE(build_audio_codec_args(none)) << none;
    }
}

// One refused or failed call. The text is compared whole, so a change of wording in a tool has to
// be repeated here.
struct ErrorRow {
    const char* expected;
    std::string tool;
    std::string input;
    json params;
    std::vector<std::vector<std::string>> scripts;
    // How far the tool gets before it fails: 0 means that the parameters or the extension were
    // refused without starting ffmpeg.
    std::size_t runs;
};

TEST(AudioToolErrors, EachFailsWithItsTextAndLeavesNothing) {
    // Shared by the rows that need a readable length of one minute.
    const auto sixty = sound_probe("00:01:00.00");
    // A few rows pin down less obvious choices. The text "nan" is read as a number and then fails
    // the test for being above 0. "notes" and ".hidden" both have no extension, so their message
    // ends in a bare dot. An empty "fields" wins over a title beside it. After two tries the error
    // is that of the second. The last Compress row has a run that succeeds, yet its result is
    // thrown away for being longer than the source.
    const std::vector<ErrorRow> rows = {
        {"unknown audio tool Join", "Join", "a.mp3", json::object(), {}, 0},
        {"Trim needs start/end seconds", "Trim", "a.mp3", json{{"start", 1}}, {}, 0},
        {"Trim needs start/end seconds", "Trim", "a.mp3", json::array({1, 2}), {}, 0},
        {"Trim needs 0 \u2264 start < end", "Trim", "a.mp3", json{{"start", 10}, {"end", 10}}, {}, 0},
        {"Trim needs 0 \u2264 start < end", "Trim", "a.mp3", json{{"start", -0.5}, {"end", 10}}, {}, 0},
        {"Trim needs a start inside the 60.0s clip", "Trim", "a.mp3", json{{"start", 1e9}, {"end", 2e9}}, {sixty}, 1},
        {"can't trim .txt", "Trim", "notes.txt", json{{"start", 1}, {"end", 2}}, {}, 0},
        {"can't trim .", "Trim", "notes", json{{"start", 1}, {"end", 2}}, {}, 0},
        {"Bleep needs at/dur seconds", "Bleep", "a.mp3", json{{"at", 1}, {"dur", "long"}}, {}, 0},
        {"Bleep needs at \u2265 0 and dur > 0", "Bleep", "a.mp3", json{{"at", -1}, {"dur", 1}}, {}, 0},
        {"Bleep needs at \u2265 0 and dur > 0", "Bleep", "a.mp3", json{{"at", 1}, {"dur", 0}}, {}, 0},
        {"Bleep needs at \u2265 0 and dur > 0", "Bleep", "a.mp3", json{{"at", 1}, {"dur", "nan"}}, {}, 0},
        {"can't bleep .txt", "Bleep", "a.txt", json{{"at", 1}, {"dur", 1}}, {}, 0},
        {"Bleep point is past the end of the file",
         "Bleep",
         "a.mp3",
         json{{"at", 60}, {"dur", 1}},
         {sound_described("00:01:00.00", k_writes)},
         1},
        {"can't size the audio: unreadable duration",
         "Compress",
         "voice.wav",
         json{{"target_mb", 5}},
         {sound_probe("")},
         1},
        {"can't clean .txt", "Metadata", "a.txt", json::object(), {}, 0},
        {"can't downmix .mp4", "Channels", "a.mp4", json::object(), {}, 0},
        {"can't tag .txt", "Edit Tags", "a.txt", json{{"title", "A"}}, {}, 0},
        {"Edit Tags needs fields (title/artist/comment)",
         "Edit Tags",
         "a.mp3",
         json{{"title", "A"}, {"fields", json::object()}},
         {},
         0},
        {"can't normalize .", "Normalize", ".hidden", json::object(), {}, 0},
        {"second try failed",
         "Edit Tags",
         "a.mp3",
         json{{"title", "A"}},
         {k_fails, {"err:second try failed", "exit:1"}},
         2},
        {"Conversion failed!", "Normalize", "a.wav", json::object(), {k_fails}, 1},
        {"ffmpeg wrote an empty output", "Visualize", "a.wav", json::object(), {k_writes_nothing}, 1},
        {"Conversion failed!", "Trim", "a.wav", json{{"start", 1}, {"end", 2}}, {sixty, k_fails, k_fails}, 3},
        {"Conversion failed!", "Compress", "a.wav", json::object(), {k_fails}, 1},
        // A source of a few bytes: even 64 kbps is more, and no output may be bigger.
        {"Compress can't make it any smaller", "Compress", "a.mp3", json{{"target_mb", 5}}, {sixty}, 1},
        {"Compress can't make it any smaller",
         "Compress",
         "a.mp3",
         json::object(),
         {{"outfile:an output longer than its source", "exit:0"}},
         1},
    };
    for (const ErrorRow& row : rows) {
        // Some texts, such as "Conversion failed!", occur for several tools, so the trace needs
        // both the text and the tool.
        SCOPED_TRACE(row.expected);
        SCOPED_TRACE(row.tool);
        ToolFixture f({row.input});
        for (std::size_t i = 0; i < row.scripts.size(); ++i) f.fake.script_run(int(i + 1), row.scripts[i]);
        ToolOutputs out = run_audio_tool(row.tool, f.inputs, f.dir.path(), row.params, f.progress);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), row.expected);
        // The count shows at which step the failure came: a Trim whose copy and encode both fail
        // has made 3 runs, the probe included.
        EXPECT_EQ(f.runs().size(), row.runs);
        // No output and no temporary file may remain, even where a run had already written
        // something.
        EXPECT_EQ(f.folder_names(), f.names_with({}));
        EXPECT_TRUE(f.inputs_unchanged());
    }
}

// The order is fixed: an empty input list first, then the search for ffmpeg, then the tool's name,
// parameters and extension.
TEST(AudioToolErrors, NoInputComesBeforeTheLocatorAndTheLocatorBeforeAnyCheck) {
    testing::TempDir dir;
    // With this setting the search for ffmpeg fails, and it holds until the end of the test.
    testing::ScopedEnv no_ffmpeg("CORVALIND_FFMPEG", "");
    // Left empty, as no run starts that could report to it.
    ProgressCallback progress;
    EXPECT_EQ(run_audio_tool("Trim", {}, dir.path(), json::object(), progress).error(), "no input file");
    // Each call would fare differently if ffmpeg were there: Join is unknown, Trim lacks its
    // times, and Visualize takes any extension. All three must still give the one text about the
    // missing program.
    for (const char* tool : {"Join", "Trim", "Visualize"})
        EXPECT_EQ(run_audio_tool(tool, {dir / "notes.txt"}, dir.path(), json::object(), progress).error(),
                  k_ffmpeg_missing_text);
}

TEST(AudioToolNames, ASecondTrimIsNumbered) {
    ToolFixture f({"Song.MP3"});
    // One script serves all the runs of both trims, so none of them is numbered here.
    f.fake.script(k_writes);
    const json times = {{"start", 1}, {"end", 2}};
    ToolOutputs first = run_audio_tool("Trim", f.inputs, f.dir.path(), times, f.progress);
    // The call is the same as the first, whose output now stands in the folder. It must be kept,
    // so the second one takes " (2)" before the extension.
    ToolOutputs second = run_audio_tool("Trim", f.inputs, f.dir.path(), times, f.progress);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->at(0).filename(), "Song Trimmed.mp3");
    EXPECT_EQ(second->at(0).filename(), "Song Trimmed (2).mp3");
}

// Checks the list of pieces directly, without ffmpeg. A missing start means from the beginning and
// a missing end means to the end of the file.
TEST(BleepSegments, ListsFollowTheKnownLength) {
    using Segments = std::vector<BleepSegment>;
    // Compares field by field. Exact equality of the times will do, because the cases use whole
    // numbers whose sums a double holds exactly.
    auto same = [](const Segments& a, const Segments& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].muted != b[i].muted) return false;
        return true;
    };
    // The bleep ends at 10, past the length of 8, so nothing follows it, and its end is not cut
    // back to 8.
    EXPECT_TRUE(same(build_bleep_segments(0, 10, 8.0), Segments{{0.0, 10.0, true}}));
    // With an unknown length a piece after the bleep is assumed, open at its end.
    EXPECT_TRUE(same(build_bleep_segments(0, 2, std::nullopt), Segments{{0.0, 2.0, true}, {2.0, std::nullopt, false}}));
    // 3 + 2 is exactly the length, so the piece after it would be empty and is left out. Ending on
    // the last moment counts the same as ending past it.
    EXPECT_TRUE(same(build_bleep_segments(3, 2, 5.0), Segments{{std::nullopt, 3.0, false}, {3.0, 5.0, true}}));
}

}  // namespace
}  // namespace corvalind
