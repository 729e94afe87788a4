/*
 * Checks the one table that lists which tools the wheel offers for each file family, and that the
 * code around it agrees. The tests walk tool_table() row by row and compare it with lists written
 * out here, with the runners that do the work, with the editor's own tool list and with the noun
 * and verb catalogue. They share no state and can run in any order. A tool added to the table has
 * to be added to the lists here too, since both the labels and their order are compared.
 */
#include "lib/tools/tool_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/editor/editor_tools.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/wheel/families.hpp"
#include "pdf_tools/pdf_tools.hpp"
#include "video_tools/audio_tools.hpp"
#include "video_tools/video_tools.hpp"

namespace corvalind {
namespace {

using Labels = std::vector<std::string_view>;

// The PDF runner reads the label before the file: a missing source fails
// on the file for a label it answers and as unknown for any other.
bool pdf_tool_answers(std::string_view label) {
    // The file must not exist: the probe only wants to see how far the runner gets, so a label it
    // knows ends in a file error and no PDF work is done.
    const std::filesystem::path missing = std::filesystem::path(::testing::TempDir()) / "corvalind-missing.pdf";
    auto result = run_pdf_tool(label, {missing, missing}, ::testing::TempDir(), nlohmann::json::object());
    // Any outcome but the "unknown pdf tool" error counts as an answer, so rewording that error in
    // the runner would make this probe accept every label.
    return result || !result.error().starts_with("unknown pdf tool");
}

// Every tool that runs through a runner table reaches a runner that
// answers its label; the other routes run the label's own job.
TEST(ToolTable, EveryRunLabelHasARunner) {
    for (const ToolRow& row : tool_table()) {
        // Rows of the editor, QR and metadata routes are left out because no runner table is asked
        // for them.
        if (row.route != ToolRoute::FormTool && row.route != ToolRoute::PerFileTool) continue;
        SCOPED_TRACE(std::string(row.family) + " / " + std::string(row.label));
        // Each family has its own way of being asked. A new family with form or per-file tools
        // lands in the last branch and fails until it gets a check here.
        if (row.family == "video")
            EXPECT_TRUE(video_tool_answers(row.label));
        else if (row.family == "audio")
            EXPECT_TRUE(audio_tool_answers(row.label));
        else if (row.family == "pdf")
            EXPECT_TRUE(pdf_tool_answers(row.label));
        else if (row.family == "archive")
            EXPECT_EQ(row.label, "Extract");  // the archive runner only extracts
        else if (row.family == "image")
            EXPECT_TRUE(row.label == "Tags" || row.label == "Join");  // the tool job's own
        else
            ADD_FAILURE() << "a family without runners";
    }
    // These show that the probes can say no. Bleep belongs to audio, Snapshot to video and Extract
    // to archive, and "edit tags" differs from a real label only in case.
    EXPECT_FALSE(video_tool_answers("Bleep"));
    EXPECT_FALSE(audio_tool_answers("Snapshot"));
    EXPECT_FALSE(video_tool_answers("edit tags"));
    EXPECT_FALSE(pdf_tool_answers("Extract"));
}

TEST(ToolTable, OfferHalvesInOrder) {
    // For each family, the labels of the first half and then those of the second, in the order the
    // wheel must offer them.
    const std::map<std::string_view, std::pair<Labels, Labels>> offers = {
        {"image",
         {{"Crop", "Add BG", "Compress", "Redact", "Resize", "Adjust", "Annotate", "Metadata", "QR", "Tags", "Join"},
          {}}},
        {"pdf", {{"Split", "Merge", "Pages", "Compress"}, {}}},
        {"video", {{"Mute", "Snapshot", "Metadata", "Compress", "Edit Tags"}, {"Trim", "Split At", "Speed", "Join"}}},
        {"audio", {{"Compress", "Metadata", "Normalize", "Visualize", "Channels", "Edit Tags"}, {"Trim", "Bleep"}}},
        {"archive", {{"Extract"}, {}}},
    };
    for (const auto& [family, halves] : offers) {
        EXPECT_EQ(tool_labels_of(family, ToolHalf::First), halves.first) << family;
        EXPECT_EQ(tool_labels_of(family, ToolHalf::Second), halves.second) << family;
        std::vector<std::string> whole(halves.first.begin(), halves.first.end());
        whole.insert(whole.end(), halves.second.begin(), halves.second.end());
        // The undivided list must be the first half followed by the second; for audio, Trim and
        // Bleep come after Edit Tags.
        EXPECT_EQ(tools_for_family(family), whole) << family;
    }
    // The loop above only asks about families named here, so a row of another family would slip
    // past it. The total closes that gap: 11 image, 4 pdf, 9 video, 8 audio and 1 archive label
    // make 33 rows.
    std::size_t rows = 0;
    for (const auto& [family, halves] : offers) rows += halves.first.size() + halves.second.size();
    EXPECT_EQ(tool_table().size(), rows) << "a row of a family the wheel does not offer tools for";
}

// Compress, Snapshot and Edit Tags of video and audio take the form; the
// per-file path never sees them.
TEST(ToolTable, RoutesOfTheWheelsTools) {
    using enum ToolRoute;
    // The key is the family together with the route, so one label may go different ways: Compress
    // opens the editor for an image but is a form tool for a pdf.
    const std::map<std::pair<std::string_view, ToolRoute>, Labels> routes = {
        {{"image", QrRead}, {"QR"}},
        {{"image", MetadataClean}, {"Metadata"}},
        {{"image", FormTool}, {"Tags", "Join"}},
        {{"image", EditorTool}, {"Crop", "Add BG", "Compress", "Redact", "Resize", "Adjust", "Annotate"}},
        {{"pdf", FormTool}, {"Merge", "Pages", "Compress"}},
        {{"pdf", PerFileTool}, {"Split"}},
        {{"video", FormTool}, {"Snapshot", "Compress", "Edit Tags", "Trim", "Split At", "Speed", "Join"}},
        {{"video", PerFileTool}, {"Mute", "Metadata"}},
        {{"audio", FormTool}, {"Compress", "Edit Tags", "Trim", "Bleep"}},
        {{"audio", PerFileTool}, {"Metadata", "Normalize", "Visualize", "Channels"}},
        {{"archive", PerFileTool}, {"Extract"}},
    };
    std::map<std::pair<std::string_view, ToolRoute>, Labels> got;
    // Rows are gathered in table order, so the comparison also fixes the order inside each group,
    // and a family and route pair not listed above fails as an extra key.
    for (const ToolRow& row : tool_table()) got[{row.family, row.route}].push_back(row.label);
    EXPECT_EQ(got, routes);
    EXPECT_EQ(find_tool_row("video", "Compress")->route, FormTool);
    // A lookup needs both family and label to match exactly: Split At exists for video only, and
    // "crop" is not "Crop".
    EXPECT_EQ(find_tool_row("audio", "Split At"), nullptr);
    EXPECT_EQ(find_tool_row("image", "crop"), nullptr);
}

// Only form tools ask with a form, and only editor rows name a panel, the
// one the editor's list answers for the label.
TEST(ToolTable, FormsPanelsAndCatalogueKeys) {
    std::size_t editor_rows = 0;
    for (const ToolRow& row : tool_table()) {
        SCOPED_TRACE(std::string(row.family) + " / " + std::string(row.label));
        // This holds in one direction only: a form tool whose form is None is not reported here.
        if (row.route != ToolRoute::FormTool) EXPECT_EQ(row.form, ToolForm::None);
        if (row.route == ToolRoute::EditorTool) {
            ++editor_rows;
            // The lookup is asserted first because the next line dereferences its result.
            ASSERT_TRUE(find_editor_tool(row.label));
            EXPECT_EQ(find_editor_tool(row.label)->panel, row.editor_panel);
            // Without this, a panel left empty in both lists would still pass as equal.
            EXPECT_FALSE(row.editor_panel.empty());
        } else {
            EXPECT_TRUE(row.editor_panel.empty());
        }
        const auto nouns = tool_noun_table();
        const auto verbs = tool_verb_table();
        // The noun table is matched by its English text and the verb table by its key, so renaming
        // a label means changing both.
        EXPECT_TRUE(std::any_of(nouns.begin(), nouns.end(), [&](const ToolNounRow& n) { return n.en == row.label; }));
        EXPECT_TRUE(std::any_of(verbs.begin(), verbs.end(), [&](const ToolVerbRow& v) { return v.key == row.label; }));
    }
    // The loop goes from the table to the editor; the count covers the other way, an editor tool
    // that has no row.
    EXPECT_EQ(editor_tools().size(), editor_rows);
}

}  // namespace
}  // namespace corvalind
