// label: discovery
#include "transport/trusted_discovery_record.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "transport/receiver_advertiser.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::TxtRecord;

// A fixed identifier, so the tag vectors below can be reproduced.
const DeviceID receiverID{*Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")};

// Byte i holds i, so sequentialKey(4) is 00 01 02 03; every size used here stays below 256.
Bytes sequentialKey(std::size_t size) {
  Bytes key(size);
  for (std::size_t i = 0; i < size; ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

// Every field is set. The negative expiry exercises the sign in "qe", and the 32-byte binding and
// tag are the lengths the reader accepts, as the 31-byte case further down shows.
QRPairingAdvertisement sampleAdvertisement() {
  QRPairingAdvertisement advertisement;
  advertisement.formatVersion = 1;
  advertisement.protocolVersion = 33;
  advertisement.invitationID = *Uuid::parse("A1B2C3D4-E5F6-4789-8ABC-DEF012345678");
  advertisement.receiverBinding = Bytes(32, 0xab);
  advertisement.expiresAtSeconds = -1'800'000'000;
  advertisement.authenticationTag = Bytes(32, 0x0c);
  return advertisement;
}

// repeated("ab", 32) gives the 64 hex digits of 32 bytes of 0xab, as the writer prints them.
std::string repeated(std::string_view text, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i) result += text;
  return result;
}

// The smallest record the tag reader accepts: "iv" of exactly "1" and "dt" of 32 lowercase hex
// digits, which is 16 bytes.
TxtRecord validTagRecord() {
  return {{"iv", "1"}, {"dt", "00112233445566778899aabbccddeeff"}};
}

TEST(TrustedDiscoveryTag, NeedsExactly32KeyBytes) {
  // Only the key's length is checked: 31, 33 and 0 bytes give no tag, while 32 bytes give one of
  // tagLength bytes.
  EXPECT_FALSE(TrustedDiscoveryIdentity::tag(receiverID, sequentialKey(31)));
  EXPECT_FALSE(TrustedDiscoveryIdentity::tag(receiverID, sequentialKey(33)));
  EXPECT_FALSE(TrustedDiscoveryIdentity::tag(receiverID, {}));
  const auto zeroKeyTag = TrustedDiscoveryIdentity::tag(receiverID, Bytes(32, 0));
  ASSERT_TRUE(zeroKeyTag);
  EXPECT_EQ(zeroKeyTag->size(), TrustedDiscoveryIdentity::tagLength);
}

// Fixed vectors computed outside this code base: a reader elsewhere that
// knows the identifier and key must obtain the same tag, so neither the label
// nor the lower-casing of the identifier text may drift.
TEST(TrustedDiscoveryTag, MatchesIndependentlyComputedVectors) {
  // Compared as lowercase hex, so each expected string of 32 digits pins a 16-byte tag byte for
  // byte.
  EXPECT_EQ(lowercaseHexText(*TrustedDiscoveryIdentity::tag(receiverID, sequentialKey(32))),
            "1c9f9e5b1efb340b3a9398c8a5464a27");
  EXPECT_EQ(lowercaseHexText(*TrustedDiscoveryIdentity::tag(receiverID, Bytes(32, 0))),
            "30a99f8cc5727e09057c3bbf1da664d2");
}

TEST(TrustedDiscoveryTag, DependsOnIdentifierAndKeyOnly) {
  const Bytes key = sequentialKey(32);
  // The tag is deterministic and changes with either input: a random identifier or a different key
  // gives another tag.
  EXPECT_EQ(TrustedDiscoveryIdentity::tag(receiverID, key), TrustedDiscoveryIdentity::tag(receiverID, key));
  EXPECT_NE(TrustedDiscoveryIdentity::tag(receiverID, key), TrustedDiscoveryIdentity::tag(DeviceID::random(), key));
  EXPECT_NE(TrustedDiscoveryIdentity::tag(receiverID, key), TrustedDiscoveryIdentity::tag(receiverID, Bytes(32, 7)));
  // The display name is no input at all: renaming cannot change the tag, and
  // the tag is what the TXT record carries under any name.
  const auto tag = TrustedDiscoveryIdentity::tag(receiverID, key);
  // Two services that differ only in display name must carry equal TXT records when given the same
  // tag.
  EXPECT_EQ(ReceiverAdvertiser::makeService("Desk", std::nullopt, tag).txtRecord,
            ReceiverAdvertiser::makeService("Living room", std::nullopt, tag).txtRecord);
}

TEST(TrustedDiscoveryHex, WritesTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(lowercaseHexText({}), "");
  // Each byte gives exactly two digits with any leading zero kept, so 0x0f becomes "0f" and 0xa0
  // becomes "a0".
  EXPECT_EQ(lowercaseHexText(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

TEST(TrustedDiscoveryHex, DecodesOnlyEvenLowerCaseHex) {
  struct Case {
    std::string text;
    std::optional<Bytes> expected;
  };
  // Empty text gives std::nullopt, not zero bytes. Odd length, upper case, non-hex letters,
  // blanks, a "0x" prefix and non-ASCII bytes are each refused outright.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"0", std::nullopt},
      {"abc", std::nullopt},
      {"0A", std::nullopt},
      {"0g", std::nullopt},
      {" 0a", std::nullopt},
      {"0x0a", std::nullopt},
      {"\xc3\xa9\xc3\xa9", std::nullopt},
      {"00ff7a", Bytes{0x00, 0xff, 0x7a}},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeLowercaseHex(c.text), c.expected) << c.text;
}

TEST(TrustedDiscoveryDecimal, ReadsSignedDigitsWithin64Bits) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  // A single optional sign and leading zeros are allowed. Values one past either int64 limit fail
  // instead of wrapping, and blanks, points, exponents and hex are refused.
  const std::vector<Case> cases = {
      {"1", 1},
      {"+1", 1},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1.0", std::nullopt},
      {"0x1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeTXTDecimal(c.text), c.expected) << c.text;
}

TEST(TrustedDiscoveryRecordWriter, WritesTagEntriesOnlyFor16Bytes) {
  struct Case {
    std::optional<Bytes> tag;
    bool withAdvertisement;
    std::vector<std::string> keys;
  };
  // The tag is written only at 16 bytes; at 15 or 17 it is dropped without error, and the
  // advertisement's six "q" entries appear either way. Keys are expected in the order iteration
  // yields them, which here is sorted.
  const std::vector<Case> cases = {
      {Bytes(16, 0x5a), false, {"dt", "iv"}},
      {Bytes(15, 0x5a), false, {}},
      {Bytes(17, 0x5a), false, {}},
      {std::nullopt, true, {"qb", "qe", "qi", "qp", "qt", "qv"}},
      {Bytes(16, 0x5a), true, {"dt", "iv", "qb", "qe", "qi", "qp", "qt", "qv"}},
      {Bytes(17, 0x5a), true, {"qb", "qe", "qi", "qp", "qt", "qv"}},
  };
  for (const Case& c : cases) {
    const auto advertisement = c.withAdvertisement ? std::optional(sampleAdvertisement()) : std::nullopt;
    const TxtRecord record = TrustedDiscoveryRecord::makeTXTRecord(advertisement, c.tag);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << (c.tag ? c.tag->size() : 0) << " " << c.withAdvertisement;
  }
}

TEST(TrustedDiscoveryRecordWriter, WritesTheTextFormOfEveryEntry) {
  // Versions and expiry are written as decimal, the invitation as lowercase hyphenated text, and
  // the binding and tag as lowercase hex of their bytes.
  const TxtRecord record = TrustedDiscoveryRecord::makeTXTRecord(sampleAdvertisement(), Bytes(16, 0xc4));
  const TxtRecord expected = {
      {"iv", "1"},
      {"dt", "c4c4c4c4c4c4c4c4c4c4c4c4c4c4c4c4"},
      {"qv", "1"},
      {"qp", "33"},
      {"qi", "a1b2c3d4-e5f6-4789-8abc-def012345678"},
      {"qb", repeated("ab", 32)},
      {"qe", "-1800000000"},
      {"qt", repeated("0c", 32)},
  };
  // Whole-record equality, so no extra entry may appear.
  EXPECT_EQ(record, expected);
}

TEST(TrustedDiscoveryRecordWriter, ServiceCarriesNoTXTOnlyWithoutTagAndAdvertisement) {
  const auto bare = ReceiverAdvertiser::makeService("Desk", std::nullopt, std::nullopt);
  EXPECT_EQ(bare.name, "Desk");
  EXPECT_EQ(bare.type, "_quorvex._tcp");
  // With neither a tag nor an advertisement there is no TXT record at all.
  EXPECT_FALSE(bare.txtRecord);
  const auto wrongTag = ReceiverAdvertiser::makeService("Desk", std::nullopt, Bytes(15, 1));
  ASSERT_TRUE(wrongTag.txtRecord);
  // A wrong-length tag still yields a record, just an empty one, because its tag entries are
  // dropped; absent and empty are different results.
  EXPECT_TRUE(wrongTag.txtRecord->empty());
  const auto tagged = ReceiverAdvertiser::makeService("Desk", std::nullopt, Bytes(16, 1));
  ASSERT_TRUE(tagged.txtRecord);
  EXPECT_EQ(tagged.txtRecord->at("iv"), "1");
}

TEST(TrustedDiscoveryRecordReader, ReadsTheTagOnlyUnderExactRules) {
  struct Case {
    std::string name;
    TxtRecord record;
    bool readsTag;
  };
  // with sets one entry on an otherwise valid record, adding it if missing; without removes one.
  const auto with = [](std::string key, std::string value) {
    TxtRecord record = validTagRecord();
    record[key] = std::move(value);
    return record;
  };
  const auto without = [](std::string key) {
    TxtRecord record = validTagRecord();
    record.erase(key);
    return record;
  };
  // "iv" must be exactly "1": "01" is refused even though decodeTXTDecimal reads it as 1. "dt"
  // needs 32 lowercase digits; 30 and 34 are valid hex but the wrong byte count, and 31 and 33 are
  // odd.
  const std::vector<Case> cases = {
      {"valid", validTagRecord(), true},
      {"iv 2", with("iv", "2"), false},
      {"iv leading zero", with("iv", "01"), false},
      {"iv blank before", with("iv", " 1"), false},
      {"iv empty", with("iv", ""), false},
      {"iv missing", without("iv"), false},
      {"dt missing", without("dt"), false},
      {"dt upper case", with("dt", "00112233445566778899AABBCCDDEEFF"), false},
      {"dt 31 digits", with("dt", std::string(31, 'a')), false},
      {"dt 33 digits", with("dt", std::string(33, 'a')), false},
      {"dt 15 bytes", with("dt", std::string(30, 'a')), false},
      {"dt 17 bytes", with("dt", std::string(34, 'a')), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrustedDiscoveryRecord::parseTrustedDiscoveryTag(c.record).has_value(), c.readsTag) << c.name;
  }
  // The tag read back is the decoded bytes of "dt", not its text.
  EXPECT_EQ(TrustedDiscoveryRecord::parseTrustedDiscoveryTag(validTagRecord()),
            decodeLowercaseHex("00112233445566778899aabbccddeeff"));
}

TEST(TrustedDiscoveryRecordReader, ReadsTheAdvertisementOnlyWhenEveryEntryReads) {
  // Starts from the writer's own output, so each case changes or drops a single entry.
  const TxtRecord valid = TrustedDiscoveryRecord::makeTXTRecord(sampleAdvertisement(), std::nullopt);
  struct Case {
    std::string key;
    std::optional<std::string> value;  // none: entry removed
    bool reads;
  };
  // "qv" follows decodeTXTDecimal, so "+1" reads and a value past int64 does not. "qi" must be
  // lowercase with hyphens, "qb" and "qt" must be 64 lowercase digits, and "-0" reads as an
  // expiry.
  const std::vector<Case> cases = {
      {"qv", "+1", true},
      {"qv", "", false},
      {"qv", "1.0", false},
      {"qv", "0x1", false},
      {"qv", "9223372036854775808", false},
      {"qv", std::nullopt, false},
      {"qp", "abc", false},
      {"qp", std::nullopt, false},
      {"qi", "A1B2C3D4-E5F6-4789-8ABC-DEF012345678", false},
      {"qi", "a1b2c3d4e5f647898abcdef012345678", false},
      {"qi", std::nullopt, false},
      {"qb", std::string(62, 'a'), false},
      {"qb", std::string(66, 'a'), false},
      {"qb", std::string(64, 'A'), false},
      {"qe", "-0", true},
      {"qe", "1 ", false},
      {"qe", std::nullopt, false},
      {"qt", std::string(62, '0'), false},
      {"qt", std::nullopt, false},
  };
  for (const Case& c : cases) {
    TxtRecord record = valid;
    if (c.value) {
      record[c.key] = *c.value;
    } else {
      record.erase(c.key);
    }
    EXPECT_EQ(TrustedDiscoveryRecord::parseQRAdvertisement(record).has_value(), c.reads)
        << c.key << "=" << c.value.value_or("(absent)");
  }
  // "+1" must read as the value 1, not merely be accepted.
  const auto plusOne = [&] {
    TxtRecord record = valid;
    record["qv"] = "+1";
    return TrustedDiscoveryRecord::parseQRAdvertisement(record);
  }();
  ASSERT_TRUE(plusOne);
  EXPECT_EQ(plusOne->formatVersion, 1);
}

TEST(TrustedDiscoveryRecordReader, ReadsBackWhatItWrote) {
  const Bytes tag(16, 0x3e);
  const TxtRecord record = TrustedDiscoveryRecord::makeTXTRecord(sampleAdvertisement(), tag);
  // A 16-byte tag and the sample advertisement both come through a write and a read unchanged.
  EXPECT_EQ(TrustedDiscoveryRecord::parseTrustedDiscoveryTag(record), tag);
  EXPECT_EQ(TrustedDiscoveryRecord::parseQRAdvertisement(record), sampleAdvertisement());
}

TEST(TrustedDiscoveryRecordReader, AdvertisementWithShortFieldsIsWrittenButNotReadBack) {
  for (const bool shortBinding : {true, false}) {
    QRPairingAdvertisement advertisement = sampleAdvertisement();
    (shortBinding ? advertisement.receiverBinding : advertisement.authenticationTag) = Bytes(31, 1);
    const TxtRecord record = TrustedDiscoveryRecord::makeTXTRecord(advertisement, std::nullopt);
    // The writer checks no length and prints 62 digits; the reader then refuses the whole
    // advertisement.
    EXPECT_EQ(record.at(shortBinding ? "qb" : "qt"), repeated("01", 31));
    EXPECT_FALSE(TrustedDiscoveryRecord::parseQRAdvertisement(record));
  }
}

}  // namespace
}  // namespace quorvex
