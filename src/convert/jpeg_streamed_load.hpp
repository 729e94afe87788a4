#pragma once
// A JPEG decoded into its whole picture on a thread of its own, its rows
// published as they are done: a save can encode the top of a picture while
// the rest is still being decoded. Only for the JPEGs that load_image_any
// decodes as they are stored (no turn, sRGB colours), so the picture is the
// one it answers.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "convert/picture.hpp"

namespace corvalind {

class JpegRowReader;

class StreamedJpegLoad {
public:
    // Starts decoding the file; nullopt when it is no such JPEG, is larger
    // than `longest_side` or decodes to another layout than `layout`, for
    // load_image_any to load. A file that cannot be read fails with the
    // loader's text.
    static std::optional<Result<std::unique_ptr<StreamedJpegLoad>>> start(const std::filesystem::path& path,
                                                                          std::uint32_t longest_side,
                                                                          PixelLayout layout);
    ~StreamedJpegLoad();  // waits for the decoding thread
    StreamedJpegLoad(const StreamedJpegLoad&) = delete;
    StreamedJpegLoad& operator=(const StreamedJpegLoad&) = delete;

    // Its size and layout at once; a row only once waited for. Rows already
    // decoded may be changed: the decoder writes no row twice.
    Picture& picture() { return m_picture; }
    // Waits until rows [0, count) are decoded; false when the file turned
    // out damaged before them. Any thread may wait.
    bool wait_rows(std::uint32_t count);
    // Waits for the whole picture; a damaged file fails with the loader's text.
    Status finish();

private:
    StreamedJpegLoad() = default;
    void decode();

    std::vector<std::uint8_t> m_bytes;  // the file, which the reader decodes from
    std::unique_ptr<JpegRowReader> m_reader;
    std::string m_name;
    Picture m_picture;
    std::mutex m_lock;
    std::condition_variable m_progress;
    std::uint32_t m_done = 0;  // rows decoded
    bool m_failed = false;
    std::thread m_thread;
};

}  // namespace corvalind
