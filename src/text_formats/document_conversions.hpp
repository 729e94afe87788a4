#pragma once
// The text, Word and subtitle conversions of this module, one function per
// converter. Every output is a new file under a free name; failures are
// English texts for the job to report.

#include <filesystem>

#include "base/result.hpp"
#include "base/target_label.hpp"

namespace corvalind {

// A TXT or MD file to a new DOCX beside it.
Result<std::filesystem::path> convert_text_to_docx(const std::filesystem::path& source);

// The text of a DOCX into a new TXT beside it.
Result<std::filesystem::path> convert_docx_to_txt(const std::filesystem::path& source);

// An SRT or VTT file, read and parsed whole before the target is looked at,
// to VTT, SRT or TXT (not its own format) in `folder`. No cue fails with the
// damaged-file text, another target with "can't convert {ext} to {target}".
Result<std::filesystem::path> convert_subtitle_document(const std::filesystem::path& source, const TargetLabel& target,
                                                        const std::filesystem::path& folder);

}  // namespace corvalind
