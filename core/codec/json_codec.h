// The codec of the JSON layer, over nlohmann-json: the generic reading and
// writing of every kind of value that json_record.h declares. Only the files
// that encode or decode include it.
//
// Reading is strict where the JSON library is lax: integers must fit their
// field exactly, duplicate member names are refused, byte strings are strict
// padded base64, and writing a NaN or infinite float fails instead of
// producing null.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/codec/json_record.h"
#include "platform/strict_json.h"

namespace quorvex::json {

// Text in, JSON value out. Refuses malformed JSON, duplicate member names and
// nesting deeper than `maximumNestingDepth`.
inline constexpr int maximumNestingDepth = platform::maximumJsonNestingDepth;
Json parse(std::string_view text);
// Compact text: no whitespace, "/" not escaped, non-ASCII written as UTF-8.
std::string write(const Json& value);
// The reproducible form hashed by both ends: compact with keys sorted at
// every level. (Objects keep their members sorted, so this is write().)
std::string writeCanonical(const Json& value);
// For files people read: every member and element on a line of its own, two
// spaces of indentation per level, " : " between a name and its value, keys
// sorted, "/" unescaped; an empty array or object stays "[]" or "{}".
std::string writePretty(const Json& value);


template <class T>
Json toJson(const T& value) {
  return Codec<T>::write(value);
}

template <class T>
T fromJson(const Json& json) {
  return Codec<T>::read(json);
}

template <class T>
std::string encode(const T& value) {
  return write(toJson(value));
}

template <class T>
T decode(std::string_view text) {
  return fromJson<T>(parse(text));
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
constexpr bool defaultsWhenAbsent(std::string_view key) {
  if constexpr (requires { T::jsonFieldsDefaultWhenAbsent; }) {
    for (std::string_view defaulted : T::jsonFieldsDefaultWhenAbsent) {
      if (defaulted == key) return true;
    }
  }
  return false;
}

// Throws `failure` again with `component` in front of its coding path.
[[noreturn]] void rethrowWithPath(std::string_view component, const Failure<JsonError>& failure);

// Prefixes the coding path of a failure with the key or index it came from.
// The rethrow is out of line because this is instantiated for every field of
// every record: kept inline, its handler was a large share of the codec's
// generated code.
template <class F>
auto withPath(std::string_view component, F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (Failure<JsonError>& failure) {
    rethrowWithPath(component, failure);
  }
}

const Json& requireObject(const Json& json);

// The failures of a required field whose key is missing or whose value is
// null (out of line for the same reason as rethrowWithPath).
[[noreturn]] void failKeyNotFound(std::string_view key);
[[noreturn]] void failValueNotFound(std::string_view key);

}  // namespace detail

// A record goes through the two functions QV_RECORD declared.
template <RecordType T>
struct Codec<T> {
  static Json write(const T& value) { return qvJsonWrite(value); }
  static T read(const Json& json) {
    T value{};
    qvJsonRead(json, value);
    return value;
  }
};

// What those functions do: every field under its name; an absent optional is
// left out when writing and read as absent when missing or null.
template <RecordType T>
struct RecordFieldsCodec {
  static Json write(const T& value) {
    Json object = Json::object();
    std::apply([&](const auto&... fields) { (writeField(object, value, fields), ...); }, T::jsonFields());
    return object;
  }

  static void read(const Json& json, T& value) {
    const Json& object = detail::requireObject(json);
    std::apply([&](const auto&... fields) { (readField(object, value, fields), ...); }, T::jsonFields());
  }

 private:
  template <class F>
  static void writeField(Json& object, const T& value, const F& field) {
    const auto& member = value.*(field.member);
    using M = std::decay_t<decltype(member)>;
    if constexpr (detail::IsOptional<M>::value) {
      if (!member) return;
      object[std::string(field.key)] = detail::withPath(field.key, [&] { return toJson(*member); });
    } else {
      object[std::string(field.key)] = detail::withPath(field.key, [&] { return toJson(member); });
    }
  }

  template <class F>
  static void readField(const Json& object, T& value, const F& field) {
    auto& member = value.*(field.member);
    using M = std::decay_t<decltype(member)>;
    auto found = object.find(field.key);
    if constexpr (detail::IsOptional<M>::value) {
      if (found == object.end() || found->is_null()) {
        member.reset();
        return;
      }
      member = detail::withPath(field.key, [&] { return fromJson<typename M::value_type>(*found); });
    } else {
      if ((found == object.end() || found->is_null()) && detail::defaultsWhenAbsent<T>(field.key)) return;
      if (found == object.end()) detail::failKeyNotFound(field.key);
      if (found->is_null()) detail::failValueNotFound(field.key);
      member = detail::withPath(field.key, [&] { return fromJson<M>(*found); });
    }
  }
};


// Defines the JSON functions of a record, in the namespace that encloses it
// (a nested record is named with its enclosing classes: Outer::Inner).
#define QV_RECORD_JSON(Type)                                                                       \
  ::quorvex::json::Json qvJsonWrite(const Type& value) {                                           \
    return ::quorvex::json::RecordFieldsCodec<Type>::write(value);                                 \
  }                                                                                                \
  void qvJsonRead(const ::quorvex::json::Json& json, Type& value) {                                \
    ::quorvex::json::RecordFieldsCodec<Type>::read(json, value);                                   \
  }

// ---------------------------------------------------------------------------
// Scalars

template <>
struct Codec<bool> {
  static Json write(bool value) { return value; }
  static bool read(const Json& json) {
    if (!json.is_boolean()) failJson(JsonError::Kind::typeMismatch, "Expected a Boolean.");
    return json.get<bool>();
  }
};

namespace detail {
// The JSON number as a whole value within [minimum, maximum]; fails otherwise.
std::int64_t readSigned(const Json& json, std::int64_t minimum, std::int64_t maximum);
std::uint64_t readUnsigned(const Json& json, std::uint64_t maximum);
double readDouble(const Json& json);
Json writeDouble(double value);
}  // namespace detail

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static Json write(T value) { return value; }
  static T read(const Json& json) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<T>(detail::readSigned(json, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else {
      return static_cast<T>(detail::readUnsigned(json, std::numeric_limits<T>::max()));
    }
  }
};

template <>
struct Codec<double> {
  static Json write(double value) { return detail::writeDouble(value); }
  static double read(const Json& json) { return detail::readDouble(json); }
};

template <>
struct Codec<float> {
  static Json write(float value) { return detail::writeDouble(static_cast<double>(value)); }
  static float read(const Json& json) {
    double value = detail::readDouble(json);
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
      failJson(JsonError::Kind::dataCorrupted, "Number does not fit in Float.");
    }
    return static_cast<float>(value);
  }
};

template <>
struct Codec<std::string> {
  static Json write(const std::string& value) { return value; }
  static std::string read(const Json& json) {
    if (!json.is_string()) failJson(JsonError::Kind::typeMismatch, "Expected a string.");
    return json.get<std::string>();
  }
};

template <>
struct Codec<Bytes> {
  static Json write(const Bytes& value);
  static Bytes read(const Json& json);
};

template <>
struct Codec<Uuid> {
  static Json write(const Uuid& value) { return value.toString(); }
  static Uuid read(const Json& json);
};

template <>
struct Codec<Json> {
  static Json write(const Json& value) { return value; }
  static Json read(const Json& json) { return json; }
};

template <DeclaredEnum E>
struct Codec<E> {
  using Raw = std::underlying_type_t<E>;
  static Json write(E value) {
    if constexpr (enumIsIntegerRaw<E>()) {
      return static_cast<Raw>(value);
    } else {
      return std::string(enumRawText(value));
    }
  }
  static E read(const Json& json) {
    if constexpr (enumIsIntegerRaw<E>()) {
      Raw raw = Codec<Raw>::read(json);
      if (auto value = enumFromRawValue<E>(raw)) return *value;
      failJson(JsonError::Kind::dataCorrupted, "Cannot initialize from invalid raw value " + std::to_string(raw));
    } else {
      std::string text = Codec<std::string>::read(json);
      if (auto value = enumFromRawText<E>(text)) return *value;
      failJson(JsonError::Kind::dataCorrupted, "Cannot initialize from invalid raw value " + text);
    }
  }
};


// ---------------------------------------------------------------------------
// Bit sets: a bare unsigned integer.

template <class T>
concept BitSetType = requires(T t) {
  { t.rawValue } -> std::convertible_to<std::uint64_t>;
  T::isBitSet;
};

template <BitSetType T>
struct Codec<T> {
  static Json write(const T& value) { return value.rawValue; }
  static T read(const Json& json) { return T{Codec<decltype(T{}.rawValue)>::read(json)}; }
};

// ---------------------------------------------------------------------------
// Containers

template <class T>
struct Codec<std::optional<T>> {
  static Json write(const std::optional<T>& value) { return value ? toJson(*value) : Json(nullptr); }
  static std::optional<T> read(const Json& json) {
    if (json.is_null()) return std::nullopt;
    return fromJson<T>(json);
  }
};

template <class T>
  requires(!std::is_same_v<T, std::uint8_t>)
struct Codec<std::vector<T>> {
  static Json write(const std::vector<T>& values) {
    Json array = Json::array();
    for (std::size_t i = 0; i < values.size(); ++i) {
      array.push_back(detail::withPath(std::to_string(i), [&] { return toJson(values[i]); }));
    }
    return array;
  }
  static std::vector<T> read(const Json& json) {
    if (!json.is_array()) failJson(JsonError::Kind::typeMismatch, "Expected an array.");
    std::vector<T> values;
    values.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
      values.push_back(detail::withPath(std::to_string(i), [&] { return fromJson<T>(json[i]); }));
    }
    return values;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static Json write(const std::map<std::string, T>& values) {
    Json object = Json::object();
    // No structured bindings here: clang 14 cannot capture them in the lambda.
    for (const auto& entry : values) {
      const T& value = entry.second;
      object[entry.first] = detail::withPath(entry.first, [&] { return toJson(value); });
    }
    return object;
  }
  static std::map<std::string, T> read(const Json& json) {
    const Json& object = detail::requireObject(json);
    std::map<std::string, T> values;
    for (const auto& item : object.items()) {
      const Json& value = item.value();
      values.emplace(item.key(), detail::withPath(item.key(), [&] { return fromJson<T>(value); }));
    }
    return values;
  }
};

// ---------------------------------------------------------------------------
// Tagged unions: std::variant whose alternatives each name their case with
// `static constexpr std::string_view jsonCase`. Written as {"<case>": {fields}}.
// A case that carries one unlabelled value declares it with the key "_0".

template <class... Cases>
  requires(requires { Cases::jsonCase; } && ...)
struct Codec<std::variant<Cases...>> {
  using Union = std::variant<Cases...>;

  static Json write(const Union& value) {
    return std::visit(
        [](const auto& alternative) {
          using C = std::decay_t<decltype(alternative)>;
          Json object = Json::object();
          object[std::string(C::jsonCase)] = detail::withPath(C::jsonCase, [&] { return toJson(alternative); });
          return object;
        },
        value);
  }

  static Union read(const Json& json) {
    const Json& object = detail::requireObject(json);
    std::optional<Union> result;
    int matches = 0;
    (countCase<Cases>(object, matches), ...);
    if (matches != 1) failJson(JsonError::Kind::typeMismatch, std::string(invalidUnionKeyCount));
    (readCase<Cases>(object, result), ...);
    return std::move(*result);
  }

 private:
  template <class C>
  static void countCase(const Json& object, int& matches) {
    if (object.contains(C::jsonCase)) ++matches;
  }
  template <class C>
  static void readCase(const Json& object, std::optional<Union>& result) {
    auto found = object.find(C::jsonCase);
    if (found == object.end()) return;
    result.emplace(std::in_place_type<C>, detail::withPath(C::jsonCase, [&] { return fromJson<C>(*found); }));
  }
};

}  // namespace quorvex::json
