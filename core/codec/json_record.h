// The declarative half of the JSON layer, light enough for every record
// header: a record lists its fields once (QV_RECORD), an enumeration its cases
// (QV_STRING_ENUM / QV_INT_ENUM). Equality and the case tables live here; the
// codec itself (json_codec.h) is included only by the files that encode or
// decode.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/codec/preprocessor.h"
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

template <class T, class Enable = void>
struct Codec;  // specialised in json_codec.h for each kind of value

// A record's JSON form is written and read by two functions that QV_RECORD
// declares and QV_RECORD_JSON (json_codec.h) defines, once, in the .cpp of the
// record's family. Files that only pass records around then never compile the
// codec, and a file that encodes one calls it instead of instantiating it.
#define QV_RECORD_JSON_FUNCTIONS_(Type)                              \
  friend ::quorvex::json::Json qvJsonWrite(const Type& value);       \
  friend void qvJsonRead(const ::quorvex::json::Json& json, Type& value);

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
// the member names, and its equality through valueEquals. Both are templates
// so that their bodies are instantiated only in the files that compare or
// code a record: as plain inline members, every file that includes a record
// header instantiated them for every record it can see, and that was most of
// the project's compile time.
#define QV_FIELD_ENTRY_(Self, member) ::quorvex::json::field(#member, &Self::member)
#define QV_RECORD(Type, ...)                                                        \
  template <class Self_ = Type>                                                     \
  static constexpr auto jsonFields() {                                              \
    return std::make_tuple(QV_PP_FOR_EACH(QV_FIELD_ENTRY_, Type, __VA_ARGS__));     \
  }                                                                                 \
  template <std::same_as<Type> Self_>                                               \
  friend bool operator==(const Self_& a, const Self_& b) { return ::quorvex::json::recordEquals(a, b); } \
  QV_RECORD_JSON_FUNCTIONS_(Type)

// Inside a record after QV_RECORD: required fields that an older peer may
// leave out, read as the value the record's member initializer gives them
// when their key is missing or null. They are still always written.
#define QV_STRING_VIEW_ENTRY_(ctx, member) std::string_view(#member)
#define QV_DEFAULT_WHEN_ABSENT(...) \
  static constexpr std::array jsonFieldsDefaultWhenAbsent{QV_PP_FOR_EACH(QV_STRING_VIEW_ENTRY_, _, __VA_ARGS__)};

// A record without JSON fields (an empty union case).
#define QV_EMPTY_RECORD(Type)                                  \
  static constexpr auto jsonFields() { return std::tuple<>(); } \
  friend bool operator==(const Type&, const Type&) { return true; } \
  QV_RECORD_JSON_FUNCTIONS_(Type)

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

#define QV_ENUM_PAIR_(E, name) std::pair<E, std::string_view>{E::name, #name}
// Cases of an enumeration written as their names.
#define QV_STRING_ENUM(E, ...)                                                         \
  constexpr auto qvEnumCases(E) { return std::array{QV_PP_FOR_EACH(QV_ENUM_PAIR_, E, __VA_ARGS__)}; } \
  constexpr std::string_view caseName(E e) { return ::quorvex::json::enumRawText(e); }
// Cases of an enumeration written as their integer values.
#define QV_INT_ENUM(E, ...)                             \
  QV_STRING_ENUM(E, __VA_ARGS__)                        \
  constexpr bool qvEnumIsIntegerRaw(E) { return true; }

}  // namespace quorvex::json
