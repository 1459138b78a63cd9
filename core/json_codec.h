// The JSON form of every record on the control channel, written once:
// a record lists its fields (QV_RECORD), an enumeration its cases
// (QV_STRING_ENUM / QV_INT_ENUM), and the generic codec below does the rest.
//
// Reading is strict where the JSON library is lax: integers must fit their
// field exactly, duplicate member names are refused, byte strings are strict
// padded base64, and writing a NaN or infinite float fails instead of
// producing null.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/preprocessor.h"
#include "platform/bytes.h"
#include "platform/failure.h"
#include "platform/unicode.h"
#include "platform/uuid.h"

namespace quorvex::json {

using Json = nlohmann::json;

struct JsonError {
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted, invalidValue };
  Kind kind;
  std::string path;  // dotted coding path, "" at the top level
  std::string description;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};
std::string_view describe(const JsonError& error);

// The description of a tagged union that holds no case member or several.
inline constexpr std::string_view invalidUnionKeyCount = "Invalid number of keys found, expected one.";

[[noreturn]] void failJson(JsonError::Kind kind, std::string description);

// Text in, JSON value out. Refuses malformed JSON, duplicate member names and
// nesting deeper than `maximumNestingDepth`.
inline constexpr int maximumNestingDepth = 128;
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

template <class T, class Enable = void>
struct Codec;  // specialised below for each kind of value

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

// ---------------------------------------------------------------------------
// Records

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

template <class T>
concept RecordType = requires { T::jsonFields(); };

// Equality as the system compares values: texts by canonical equivalence,
// floats by IEEE equality, containers element by element.
template <class T>
bool valueEquals(const T& a, const T& b);

template <class T>
bool recordEquals(const T& a, const T& b) {
  return std::apply(
      [&](const auto&... fields) { return (valueEquals(a.*(fields.member), b.*(fields.member)) && ...); },
      T::jsonFields());
}

template <class T>
bool valueEquals(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>) {
    return platform::unicode::canonicallyEquivalent(a, b);
  } else if constexpr (requires { typename T::value_type; a.has_value(); }) {  // optional
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || valueEquals(*a, *b);
  } else if constexpr (requires { a.size(); a.begin(); typename T::value_type; } &&
                       !std::is_same_v<T, Bytes>) {  // containers
    if (a.size() != b.size()) return false;
    auto ib = b.begin();
    for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
      if (!valueEquals(*ia, *ib)) return false;
    }
    return true;
  } else if constexpr (requires { std::variant_size<T>::value; }) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& va) {
          using V = std::decay_t<decltype(va)>;
          return valueEquals(va, std::get<V>(b));
        },
        a);
  } else {
    return a == b;
  }
}

// Declares the JSON fields of a record, in declaration order, keys equal to
// the member names, and its equality through valueEquals.
#define QV_FIELD_ENTRY_(Self, member) ::quorvex::json::field(#member, &Self::member)
#define QV_RECORD(Type, ...)                                                        \
  static constexpr auto jsonFields() {                                              \
    return std::make_tuple(QV_PP_FOR_EACH(QV_FIELD_ENTRY_, Type, __VA_ARGS__));     \
  }                                                                                 \
  friend bool operator==(const Type& a, const Type& b) { return ::quorvex::json::recordEquals(a, b); }

// Inside a record after QV_RECORD: required fields that an older peer may
// leave out, read as the value the record's member initializer gives them
// when their key is missing or null. They are still always written.
#define QV_STRING_VIEW_ENTRY_(ctx, member) std::string_view(#member)
#define QV_DEFAULT_WHEN_ABSENT(...) \
  static constexpr std::array jsonFieldsDefaultWhenAbsent{QV_PP_FOR_EACH(QV_STRING_VIEW_ENTRY_, _, __VA_ARGS__)};

// A record without JSON fields (an empty union case).
#define QV_EMPTY_RECORD(Type)                                  \
  static constexpr auto jsonFields() { return std::tuple<>(); } \
  friend bool operator==(const Type&, const Type&) { return true; }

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

template <RecordType T>
struct Codec<T> {
  static Json write(const T& value) {
    Json object = Json::object();
    std::apply([&](const auto&... fields) { (writeField(object, value, fields), ...); }, T::jsonFields());
    return object;
  }

  static T read(const Json& json) {
    const Json& object = detail::requireObject(json);
    T value{};
    std::apply([&](const auto&... fields) { (readField(object, value, fields), ...); }, T::jsonFields());
    return value;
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

// ---------------------------------------------------------------------------
// Enumerations

// An enumeration declares its cases with QV_STRING_ENUM or QV_INT_ENUM at
// namespace scope, next to the enumeration; lookup finds them by ADL.
template <class E>
concept DeclaredEnum = std::is_enum_v<E> && requires(E e) { qvEnumCases(e); };

template <DeclaredEnum E>
constexpr std::optional<E> enumFromRawText(std::string_view text) {
  for (const auto& [value, name] : qvEnumCases(E{})) {
    if (name == text) return value;
  }
  return std::nullopt;
}

template <DeclaredEnum E>
constexpr std::string_view enumRawText(E e) {
  for (const auto& [value, name] : qvEnumCases(E{})) {
    if (value == e) return name;
  }
  return {};
}

// The case whose integer raw value is `raw`; nothing for a value that names no case.
template <DeclaredEnum E>
constexpr std::optional<E> enumFromRawValue(std::underlying_type_t<E> raw) {
  for (const auto& [value, name] : qvEnumCases(E{})) {
    if (static_cast<std::underlying_type_t<E>>(value) == raw) return value;
  }
  return std::nullopt;
}

// Every case, in declaration order.
template <DeclaredEnum E>
constexpr auto allCases() {
  constexpr auto cases = qvEnumCases(E{});
  std::array<E, cases.size()> values{};
  for (std::size_t i = 0; i < cases.size(); ++i) values[i] = cases[i].first;
  return values;
}

template <DeclaredEnum E>
constexpr bool enumIsIntegerRaw() {
  if constexpr (requires { qvEnumIsIntegerRaw(E{}); }) {
    return qvEnumIsIntegerRaw(E{});
  } else {
    return false;
  }
}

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

#define QV_ENUM_PAIR_(E, name) std::pair<E, std::string_view>{E::name, #name}
// Cases of an enumeration written as their names.
#define QV_STRING_ENUM(E, ...)                                                         \
  constexpr auto qvEnumCases(E) { return std::array{QV_PP_FOR_EACH(QV_ENUM_PAIR_, E, __VA_ARGS__)}; } \
  constexpr std::string_view caseName(E e) { return ::quorvex::json::enumRawText(e); }
// Cases of an enumeration written as their integer values.
#define QV_INT_ENUM(E, ...)                             \
  QV_STRING_ENUM(E, __VA_ARGS__)                        \
  constexpr bool qvEnumIsIntegerRaw(E) { return true; }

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
