// label: foundation
#include "core/codec/json_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/devices/remote_input_capabilities.h"

namespace quorvex::json {
namespace LUMETRA_FILE_LOCAL {

enum class Shade { light, dark };
QV_STRING_ENUM(Shade, light, dark)

enum class Level : std::int64_t { low = 1, high = 7 };
// Level is written as its integer value, so 7 reads as high and 3, naming no case, is refused.
QV_INT_ENUM(Level, low, high)

struct Sample {
  std::uint16_t port = 0;
  std::uint64_t count = 0;
  std::int32_t offset = 0;
  double gain = 0;
  std::optional<Shade> shade;
  Level level = Level::low;
  Bytes token;
  Uuid id;
  RemoteInputCapabilities capabilities;
  std::vector<std::string> tags;

  // Keys match these spellings. A missing non-optional key fails as keyNotFound, while an absent
  // optional is left out.
  QV_RECORD(Sample, port, count, offset, gain, shade, level, token, id, capabilities, tags)
};

struct Start {
  // jsonCase names the one key this alternative is written under inside Command.
  static constexpr std::string_view jsonCase = "start";
  std::int64_t port = 0;
  QV_RECORD(Start, port)
};
struct Wrapped {
  static constexpr std::string_view jsonCase = "wrapped";
  std::string _0;
  QV_RECORD(Wrapped, _0)
};
struct Stop {
  static constexpr std::string_view jsonCase = "stop";
  QV_EMPTY_RECORD(Stop)
};
using Command = std::variant<Start, Wrapped, Stop>;

QV_RECORD_JSON(Sample)
QV_RECORD_JSON(Start)
QV_RECORD_JSON(Wrapped)
QV_RECORD_JSON(Stop)

const char* kValid =
    R"({"port":51349,"count":18446744073709551615,"offset":-5,"gain":0.5,"shade":"dark","level":7,)"
    R"("token":"AAEC","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","capabilities":62,"tags":["a","b"],"extra":true})";

// Returns the kind of the JsonError the action throws. If nothing is thrown, the test is marked
// failed and invalidValue is returned so the caller's comparison still runs.
JsonError::Kind failureKind(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<JsonError>& failure) {
    return failure.error().kind;
  }
  ADD_FAILURE() << "expected a JSON failure";
  return JsonError::Kind::invalidValue;
}

TEST(JsonCodecRecord, ReadsEveryKindOfFieldAndIgnoresUnknownKeys) {
  // kValid carries an unknown extra key that must be skipped. The lowercase id comes back
  // uppercase, and capabilities 62 reads as keyboardAndTrackpad.
  Sample sample = decode<Sample>(kValid);
  EXPECT_EQ(sample.port, 51349);
  EXPECT_EQ(sample.count, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(sample.offset, -5);
  EXPECT_EQ(sample.shade, Shade::dark);
  EXPECT_EQ(sample.level, Level::high);
  EXPECT_EQ(sample.token, (Bytes{0, 1, 2}));
  EXPECT_EQ(sample.id.toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(sample.capabilities, RemoteInputCapabilities::keyboardAndTrackpad);
  EXPECT_EQ(decode<Sample>(encode(sample)), sample);
}

// An empty optional is left out of the object entirely, not written as null.
TEST(JsonCodecRecord, WritesUppercaseUuidsBareIntegersAndOmitsAbsentOptionals) {
  Sample sample = decode<Sample>(kValid);
  sample.shade.reset();
  Json json = toJson(sample);
  EXPECT_FALSE(json.contains("shade"));
  EXPECT_EQ(json["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(json["level"], 7);
  EXPECT_EQ(json["capabilities"], 62);
  EXPECT_EQ(json["token"], "AAEC");
}

// Each row replaces one member of the valid record and must be refused.
TEST(JsonCodecRecord, RefusesValuesThatDoNotFitTheirField) {
  struct Case {
    const char* member;
    Json value;
    JsonError::Kind kind;
  };
  // Numbers must fit exactly: 65536 and −1 overflow the 16-bit port, 1.5 is not whole, 1e20
  // exceeds 64 bits, and 2^31 and −2^31 − 1 fall outside the 32-bit offset. A wrong JSON type is
  // typeMismatch and a null required value is valueNotFound.
  const Case cases[] = {
      {"port", 65536, JsonError::Kind::dataCorrupted},
      {"port", -1, JsonError::Kind::dataCorrupted},
      {"port", "80", JsonError::Kind::typeMismatch},
      {"count", -1, JsonError::Kind::dataCorrupted},
      {"count", 1.5, JsonError::Kind::dataCorrupted},
      {"count", 1e20, JsonError::Kind::dataCorrupted},
      {"offset", 2147483648LL, JsonError::Kind::dataCorrupted},
      {"offset", -2147483649LL, JsonError::Kind::dataCorrupted},
      {"capabilities", 1.5, JsonError::Kind::dataCorrupted},
      {"capabilities", "62", JsonError::Kind::typeMismatch},
      {"capabilities", -1, JsonError::Kind::dataCorrupted},
      {"shade", "Dark", JsonError::Kind::dataCorrupted},
      {"level", 3, JsonError::Kind::dataCorrupted},
      {"level", "high", JsonError::Kind::typeMismatch},
      {"token", "AAE", JsonError::Kind::dataCorrupted},
      {"token", "AA EC", JsonError::Kind::dataCorrupted},
      {"id", "e621e1f8c36c495a93fc0c247a3e6e5f", JsonError::Kind::dataCorrupted},
      {"id", nullptr, JsonError::Kind::valueNotFound},
      {"tags", Json::array({1}), JsonError::Kind::typeMismatch},
      {"gain", "0.5", JsonError::Kind::typeMismatch},
  };
  for (const Case& c : cases) {
    // Parsing kValid anew per row keeps an earlier row's change from leaking into the next.
    Json json = parse(kValid);
    json[c.member] = c.value;
    EXPECT_EQ(failureKind([&] { fromJson<Sample>(json); }), c.kind) << c.member << " = " << c.value.dump();
  }
}

TEST(JsonCodecRecord, AcceptsWholeFloatsAndMissingOrNullOptionals) {
  Json json = parse(kValid);
  // A float with no fraction fills an integer field, and null or a missing key both leave an
  // optional empty.
  json["port"] = 80.0;
  json["shade"] = nullptr;
  Sample sample = fromJson<Sample>(json);
  EXPECT_EQ(sample.port, 80);
  EXPECT_FALSE(sample.shade.has_value());
  json.erase("shade");
  EXPECT_FALSE(fromJson<Sample>(json).shade.has_value());
}

// A JSON value built in code from a signed integer is stored signed even
// when it is not negative; it must read like the parsed text would.
TEST(JsonCodecRecord, UnsignedFieldsReadNonNegativeSignedValues) {
  Json json = parse(kValid);
  json["port"] = 65535;
  EXPECT_EQ(fromJson<Sample>(json).port, 65535);
  json["port"] = 65536;
  EXPECT_EQ(failureKind([&] { fromJson<Sample>(json); }), JsonError::Kind::dataCorrupted);
  json["port"] = -1;
  EXPECT_EQ(failureKind([&] { fromJson<Sample>(json); }), JsonError::Kind::dataCorrupted);
}

TEST(JsonCodecRecord, KeysMatchExactlyIncludingCase) {
  Json json = parse(kValid);
  json.erase("id");
  json["Id"] = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  // Keys match case-sensitively, so Id does not supply id, which counts as missing.
  EXPECT_EQ(failureKind([&] { fromJson<Sample>(json); }), JsonError::Kind::keyNotFound);
}

TEST(JsonCodecRecord, ReportsTheCodingPathOfANestedFailure) {
  Json json = parse(kValid);
  json["tags"] = Json::array({"a", 2});
  try {
    fromJson<Sample>(json);
    FAIL();
  } catch (const Failure<JsonError>& failure) {
    // The path joins the member name and the offending element's array index with a dot.
    EXPECT_EQ(failure.error().path, "tags.1");
  }
}

TEST(JsonCodecWriting, NonFiniteFloatsCannotBeWritten) {
  Sample sample = decode<Sample>(kValid);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    sample.gain = bad;
    // Encoding refuses NaN and both infinities, which JSON has no literal for.
    EXPECT_EQ(failureKind([&] { encode(sample); }), JsonError::Kind::invalidValue);
  }
}

TEST(JsonCodecWriting, CanonicalFormSortsKeysAtEveryLevelAndKeepsSlashes) {
  Json json = parse(R"({"b":{"z":1,"a":"x/y"},"a":[{"d":1,"c":2}]})");
  // Keys are sorted in nested objects and in objects inside arrays; array order is kept and /
  // stays unescaped.
  EXPECT_EQ(writeCanonical(json), R"({"a":[{"c":2,"d":1}],"b":{"a":"x/y","z":1}})");
}

TEST(JsonCodecWriting, PrettyFormIndentsSortsAndKeepsSlashesAndEmptyContainers) {
  Json json = parse(R"({"b":{"z":[1,{"y":"x/y"}],"a":[],"e":{}},"a":true})");
  // Output indents by two spaces, separates keys with " : ", writes empty containers inline and
  // ends without a newline.
  EXPECT_EQ(writePretty(json),
            "{\n"
            "  \"a\" : true,\n"
            "  \"b\" : {\n"
            "    \"a\" : [],\n"
            "    \"e\" : {},\n"
            "    \"z\" : [\n"
            "      1,\n"
            "      {\n"
            "        \"y\" : \"x/y\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(parse(writePretty(json)), json);
  EXPECT_EQ(writePretty(Json(3)), "3");
  EXPECT_EQ(writePretty(Json::array()), "[]");
}

TEST(JsonCodecParsing, RefusesDuplicateMembersDeepNestingAndMalformedText) {
  // 500 nested arrays must be refused as too deep.
  const std::string deep = std::string(500, '[') + std::string(500, ']');
  // Also refused: a key repeated at top level or inside a nested object, an unclosed object, a raw
  // 0xFF byte that is not UTF-8, and data after a NUL. The explicit lengths 11 and 3 keep the NUL
  // inside the view.
  for (std::string_view text : {std::string_view(R"({"a":1,"a":2})"), std::string_view(R"({"o":{"k":1,"k":1}})"),
                                std::string_view(deep), std::string_view("{"), std::string_view("{\"a\":\"\xff\"}"),
                                std::string_view("{}\0{\"a\":1}", 11), std::string_view("{}\0", 3)}) {
    EXPECT_EQ(failureKind([&] { parse(text); }), JsonError::Kind::dataCorrupted) << text.substr(0, 40);
  }
  // The same key in two different objects is not a duplicate.
  EXPECT_NO_THROW(parse(R"({"a":{"a":1},"b":{"a":2}})"));
}

TEST(JsonCodecUnion, WritesOneCaseMemberAndReadsItBack) {
  // Each alternative becomes an object with one member named by its jsonCase.
  EXPECT_EQ(encode(Command{Start{7}}), R"({"start":{"port":7}})");
  EXPECT_EQ(encode(Command{Wrapped{"x"}}), R"({"wrapped":{"_0":"x"}})");
  EXPECT_EQ(encode(Command{Stop{}}), R"({"stop":{}})");
  // Unknown keys beside the one case key are ignored.
  EXPECT_EQ(std::get<Start>(decode<Command>(R"({"start":{"port":9},"noise":1})")).port, 9);
  EXPECT_TRUE(std::holds_alternative<Stop>(decode<Command>(R"({"stop":{}})")));
}

TEST(JsonCodecUnion, RefusesNoneOrSeveralCaseMembers) {
  // No case key, only an unknown key, or two case keys all fail as typeMismatch with the same
  // message.
  for (std::string_view text : {R"({})", R"({"noise":{}})", R"({"start":{"port":1},"stop":{}})"}) {
    try {
      decode<Command>(text);
      FAIL() << text;
    } catch (const Failure<JsonError>& failure) {
      EXPECT_EQ(failure.error().kind, JsonError::Kind::typeMismatch);
      EXPECT_STREQ(failure.what(), "Invalid number of keys found, expected one.");
    }
  }
}

TEST(JsonCodecMap, ReadsAndWritesTextKeyedObjectsWithTheValuePath) {
  using Levels = std::map<std::string, std::uint16_t>;
  const Levels levels{{"left", 3}, {"right", 65535}};
  // A value too large for uint16 reports just its key as the path.
  EXPECT_EQ(encode(levels), R"({"left":3,"right":65535})");
  EXPECT_EQ(decode<Levels>(R"({"right":65535,"left":3})"), levels);
  try {
    decode<Levels>(R"({"left":3,"right":65536})");
    FAIL();
  } catch (const Failure<JsonError>& failure) {
    EXPECT_EQ(failure.error().path, "right");
  }
}

// Record equality compares strings by Unicode canonical equivalence, so precomposed é equals e
// plus a combining acute, while plain cafe differs.
TEST(JsonCodecEquality, TextsCompareByCanonicalEquivalence) {
  Sample a = decode<Sample>(kValid);
  Sample b = a;
  a.tags = {"caf\xC3\xA9"};   // precomposed
  b.tags = {"cafe\xCC\x81"};  // e + combining acute
  EXPECT_EQ(a, b);
  b.tags = {"cafe"};
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorvex::json
