// The one control-character check behind every name and reason check.
#include "core/codec/control_characters.h"

#include <algorithm>

#include "platform/unicode.h"

namespace quorvex {

bool containsControlCharacter(std::string_view text) {
  const std::u32string scalars = platform::unicode::scalars(text);
  return std::any_of(scalars.begin(), scalars.end(), platform::unicode::isControlOrFormat);
}

}  // namespace quorvex
