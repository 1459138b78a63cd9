// The one control-character check behind every name and reason check.
#pragma once

#include <string_view>

namespace quorvex {

// True when a Unicode scalar of the text is of general category Cc or Cf
// (ill-formed UTF-8 reads as U+FFFD, which is neither).
bool containsControlCharacter(std::string_view text);

}  // namespace quorvex
