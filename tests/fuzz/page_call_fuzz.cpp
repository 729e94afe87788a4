// Page calls through the real router: every call is answered exactly once, and no copy of its answer function
// outlives the answer (so none can answer again later). The input is text: the window label on the first line,
// the command name on the second, the arguments after them; arguments that are no JSON arrive as a raw byte
// body, none at all as an empty object, as the bridge hands them over.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "convert/image_encoders.hpp"
#include "fuzz_support.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/update/updater.hpp"
#include "lib/wheel/backdrop.hpp"
#include "support/test_app.hpp"

namespace {

using namespace corvalind;

constexpr auto k_answer_deadline = std::chrono::seconds(20);

// The folder of the one registered picture, the editor commands' item; their outputs are removed per input.
std::filesystem::path picture_folder() { return fuzz::scratch_folder() / "pictures"; }
constexpr const char* k_picture_name = "photo.png";

// One handle for the process, over recording fakes and a private data folder; never destroyed, so that work a
// call left behind never finds it gone.
testing::TestApp& fuzz_app() {
    static testing::TestApp* app = [] {
        // No check or install may reach the network: without an endpoint both answer at once.
        override_updater_settings({});
        auto* made = new testing::TestApp();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fuzz_app().data.path(), ignored);
        });
        std::filesystem::create_directories(picture_folder());
        Picture picture = make_picture(6, 4, PixelLayout::Rgba8);
        for (std::size_t i = 0; i < picture.samples.size(); ++i) picture.samples[i] = std::uint8_t(i * 37);
        auto png = encode_png_bytes(picture);
        if (!png) std::abort();
        fuzz::write_scratch_file(png->data(), png->size(), "pictures/photo.png");
        // Item 1: the corpus's calls name it.
        (void)register_item_path(*made->app.state->lock(), (picture_folder() / k_picture_name).string());
        return made;
    }();
    return *app;
}

std::string_view take_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

nlohmann::json arguments_from(std::string_view text) {
    if (text.empty()) return nlohmann::json::object();
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
    return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
}

void remove_outputs() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(picture_folder(), ignored))
        if (entry.path().filename() != k_picture_name) std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testing::TestApp& test_app = fuzz_app();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    CommandCall call;
    call.window = std::string(take_line(rest));
    call.command = std::string(take_line(rest));
    call.args = arguments_from(rest);

    auto answers = std::make_shared<std::atomic<int>>(0);
    // Held only by the answer function: expired once every copy of it is gone.
    auto alive = std::make_shared<char>();
    const std::weak_ptr<char> answer_alive = alive;
    dispatch_command(test_app.app, std::move(call),
                     [answers, alive = std::move(alive)](Result<Answer>) { answers->fetch_add(1); });

    const auto deadline = std::chrono::steady_clock::now() + k_answer_deadline;
    while (!answer_alive.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fuzz::require(answer_alive.expired(), "the call is done within the deadline");
    fuzz::require(answers->load() == 1, "the call is answered exactly once");

    wait_for_wheel_backdrops();
    remove_outputs();
    return 0;
}
