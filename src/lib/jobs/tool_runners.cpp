/*
 * Binds each runner slot to the function of its format module, in one table shared by all callers.
 */
#include "lib/jobs/tool_runners.hpp"

#include <nlohmann/json.hpp>

#include "archive/extraction.hpp"
#include "imagefx/exif_tags.hpp"
#include "imagefx/join.hpp"
#include "pdf_tools/pdf_tools.hpp"
#include "video_tools/audio_tools.hpp"
#include "video_tools/video_tools.hpp"

namespace corvalind {

const ToolRunners& library_tool_runners() {
    // Built on the first call, which C++ makes thread-safe, and const afterwards, so workers can
    // read it without a lock.
    static const ToolRunners runners{
        .pdf = &run_pdf_tool,
        .video = &run_video_tool,
        .audio = &run_audio_tool,
        .join_images = &join_images_to_png,
        .edit_image_tags = &edit_image_exif_tags,
        .extract_archive = &extract_archive_into_folder,
    };
    return runners;
}

}  // namespace corvalind
