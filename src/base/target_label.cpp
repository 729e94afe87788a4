/*
 * Keeps a label as written beside the upper-cased copy that comparisons use.
 */
#include "base/target_label.hpp"

#include "base/text_case.hpp"

namespace corvalind {

TargetLabel::TargetLabel(std::string_view written) : m_written(written), m_key(ascii_upper(written)) {}

}  // namespace corvalind
