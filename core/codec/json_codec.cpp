/*
 * Implements the out-of-line parts of the JSON codec: strict parsing, compact and indented
 * writing, coding-path prefixing of failures, and the exact range checks behind integer, base64
 * and UUID reads. Failures are raised as Failure<JsonError> with an empty path, and
 * rethrowWithPath prepends key or index components as the failure unwinds through nested reads.
 * Integer reads accept unsigned, signed or whole-float JSON numbers and refuse any value outside
 * the requested bounds before converting.
 */
#include "core/codec/json_codec.h"

#include "platform/crypto.h"
#include "platform/strict_json.h"

namespace quorvex::json {

std::string_view describe(const JsonError& error) { return error.description; }

void failJson(JsonError::Kind kind, std::string description) {
  throw Failure<JsonError>(JsonError{kind, "", std::move(description)});
}

Json parse(std::string_view text) {
  try {
    return platform::parseStrictJson(text);
  } catch (const Failure<platform::StrictJsonError>& failure) {
    // The strict parser's error becomes dataCorrupted, keeping its description.
    failJson(JsonError::Kind::dataCorrupted, failure.error().description);
  }
}

std::string write(const Json& value) {
  try {
    // Indent −1 gives compact text, ensure_ascii off keeps UTF-8, and invalid UTF-8 in strings is
    // replaced with U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception& e) {
    failJson(JsonError::Kind::invalidValue, e.what());
  }
}

std::string writeCanonical(const Json& value) { return write(value); }

namespace {

void appendPretty(const Json& value, std::size_t depth, std::string& out) {
  // Scalars and empty containers go through write, so [] and {} stay on one line.
  if (value.empty() || !value.is_structured()) {
    out += write(value);
    return;
  }
  const bool isObject = value.is_object();
  out += isObject ? "{\n" : "[\n";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    // Members sit two spaces per level below their container: at depth 0 members indent 2 and the
    // closing bracket 0.
    out.append(2 * (depth + 1), ' ');
    if (isObject) {
      // The key is written as a JSON string, so its quotes and escapes match write().
      out += write(Json(it.key()));
      out += " : ";
    }
    appendPretty(it.value(), depth + 1, out);
  }
  out += '\n';
  out.append(2 * depth, ' ');
  out += isObject ? '}' : ']';
}

}  // namespace

std::string writePretty(const Json& value) {
  std::string out;
  appendPretty(value, 0, out);
  return out;
}

namespace detail {

void rethrowWithPath(std::string_view component, const Failure<JsonError>& failure) {
  JsonError error = failure.error();
  // Components are prepended: a failure at index "1" rethrown through field "items" reads
  // "items.1".
  error.path = error.path.empty() ? std::string(component) : std::string(component) + "." + error.path;
  throw Failure<JsonError>(std::move(error));
}

const Json& requireObject(const Json& json) {
  if (!json.is_object()) failJson(JsonError::Kind::typeMismatch, "Expected an object.");
  return json;
}

void failKeyNotFound(std::string_view key) {
  failJson(JsonError::Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
}

void failValueNotFound(std::string_view key) {
  // Unlike keyNotFound, whose path stays empty, this sets the path to the key, since readField
  // calls both outside withPath.
  throw Failure<JsonError>(JsonError{JsonError::Kind::valueNotFound, std::string(key),
                                     "Expected a value but found null instead."});
}

namespace {

[[noreturn]] void failNumberDoesNotFit(const Json& json) {
  failJson(JsonError::Kind::dataCorrupted, "Parsed JSON number <" + json.dump() + "> does not fit.");
}

// A float that holds a whole number may stand for an integer ("3.0"); the
// range checks run on the double before any conversion, which would be
// undefined out of range.
double wholeFloat(const Json& json) {
  double value = json.get<double>();
  // 3.0 passes; 3.5, NaN and the infinities fail.
  if (!std::isfinite(value) || std::trunc(value) != value) failNumberDoesNotFit(json);
  return value;
}

}  // namespace

std::int64_t readSigned(const Json& json, std::int64_t minimum, std::int64_t maximum) {
  if (json.is_number_unsigned()) {
    auto value = json.get<std::uint64_t>();
    // Unsigned JSON holds no negative value, so only the upper bound is tested.
    if (value > static_cast<std::uint64_t>(maximum)) failNumberDoesNotFit(json);
    return static_cast<std::int64_t>(value);
  }
  if (json.is_number_integer()) {
    auto value = json.get<std::int64_t>();
    if (value < minimum || value > maximum) failNumberDoesNotFit(json);
    return value;
  }
  if (json.is_number_float()) {
    double value = wholeFloat(json);
    // 2^63 is exactly representable; every double below it converts safely.
    if (value < static_cast<double>(minimum) || value >= 9223372036854775808.0 ||
        value > static_cast<double>(maximum)) {
      failNumberDoesNotFit(json);
    }
    return static_cast<std::int64_t>(value);
  }
  failJson(JsonError::Kind::typeMismatch, "Expected a number.");
}

std::uint64_t readUnsigned(const Json& json, std::uint64_t maximum) {
  if (json.is_number_unsigned()) {
    auto value = json.get<std::uint64_t>();
    if (value > maximum) failNumberDoesNotFit(json);
    return value;
  }
  if (json.is_number_integer()) {
    // Parsed text keeps non-negative integers unsigned, but a value built in
    // code from a signed type is stored signed whatever its sign.
    auto value = json.get<std::int64_t>();
    // Example: −1 fails before the cast, which would wrap it to 2^64 − 1.
    if (value < 0 || static_cast<std::uint64_t>(value) > maximum) failNumberDoesNotFit(json);
    return static_cast<std::uint64_t>(value);
  }
  if (json.is_number_float()) {
    double value = wholeFloat(json);
    // 2^64 is tested on its own because a maximum of UINT64_MAX rounds up to 2^64 as a double, so
    // the last test alone would let 2^64 through.
    if (value < 0 || value >= 18446744073709551616.0 || value > static_cast<double>(maximum)) {
      failNumberDoesNotFit(json);
    }
    return static_cast<std::uint64_t>(value);
  }
  failJson(JsonError::Kind::typeMismatch, "Expected a number.");
}

double readDouble(const Json& json) {
  if (!json.is_number()) failJson(JsonError::Kind::typeMismatch, "Expected a number.");
  // Any number kind converts; integers beyond 2^53 may lose precision as doubles.
  return json.get<double>();
}

Json writeDouble(double value) {
  if (!std::isfinite(value)) {
    failJson(JsonError::Kind::invalidValue, "Unable to encode a non-finite floating-point value.");
  }
  return value;
}

}  // namespace detail

Json Codec<Bytes>::write(const Bytes& value) { return platform::base64Encode(value); }

Bytes Codec<Bytes>::read(const Json& json) {
  std::string text = Codec<std::string>::read(json);
  auto bytes = platform::base64Decode(text);
  if (!bytes) failJson(JsonError::Kind::dataCorrupted, "Encountered Data is not valid Base64.");
  return std::move(*bytes);
}

Uuid Codec<Uuid>::read(const Json& json) {
  std::string text = Codec<std::string>::read(json);
  // A string that Uuid::parse refuses becomes dataCorrupted; a non-string already failed as
  // typeMismatch.
  auto uuid = Uuid::parse(text);
  if (!uuid) failJson(JsonError::Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
  return *uuid;
}

}  // namespace quorvex::json
