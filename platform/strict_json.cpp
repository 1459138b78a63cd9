// The strict JSON reader.
#include "platform/strict_json.h"

#include <cstddef>
#include <vector>

#include "platform/failure.h"

namespace quorvex::platform {

nlohmann::json parseStrictJson(std::string_view text) {
  using Json = nlohmann::json;
  // The JSON library reads a NUL byte as the end of the input, which would let
  // anything after it through unread; a NUL is never valid JSON.
  if (text.find('\0') != std::string_view::npos) {
    fail(StrictJsonError{"The given data was not valid JSON: NUL byte."});
  }
  // The callback sees every member name as it is read; an object whose member
  // count at its end is smaller than the names read held a duplicate.
  std::vector<std::size_t> namesRead;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (depth >= maximumJsonNestingDepth) fail(StrictJsonError{"JSON nesting is too deep."});
        if (event == Json::parse_event_t::object_start) namesRead.push_back(0);
        break;
      case Json::parse_event_t::key:
        ++namesRead.back();
        break;
      case Json::parse_event_t::object_end:
        if (parsed.size() != namesRead.back()) fail(StrictJsonError{"Duplicate member name in JSON object."});
        namesRead.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::exception& e) {
    fail(StrictJsonError{std::string("The given data was not valid JSON: ") + e.what()});
  }
}

}  // namespace quorvex::platform
