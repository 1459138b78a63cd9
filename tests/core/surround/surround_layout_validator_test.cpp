// label: surround
#include "core/surround/surround_layout_validator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/core/surround/surround_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace surround_test;
using E = SurroundLayoutValidationError;
using Kind = SurroundOutputDeviceKind;
using R = SurroundChannelRole;

// Every row starts from threeNodes() and threeNodeGroup(), which the first row expects to pass
// validation unchanged.
struct Layout {
  std::vector<SurroundOutputNode> nodes = threeNodes();
  SurroundSpeakerGroup group = threeNodeGroup();
};

// Runs the static validator and returns the error it throws, or nullopt when the layout is
// accepted.
std::optional<E> groupError(const Layout& layout) {
  return errorOf<E>([&] { SurroundLayoutValidator::validate(layout.group, layout.nodes); });
}

// Each row has why, which is printed when the expectation fails; edit, which alters a fresh
// Layout; and expected, which is nullopt for a layout that should pass.
struct Row {
  const char* why;
  std::function<void(Layout&)> edit;
  std::optional<E> expected;
};

// A new Layout is built for each row, so one row's edits never carry over into the next.
void expectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    Layout layout;
    row.edit(layout);
    EXPECT_EQ(groupError(layout), row.expected) << row.why;
  }
}

// Passes 1 through count to node, and every node is an iPad remote with the same display name.
std::vector<SurroundOutputNode> remoteNodes(std::uint8_t count) {
  std::vector<SurroundOutputNode> nodes;
  for (std::uint8_t n = 1; n <= count; ++n) nodes.push_back(node(n, Kind::iPadRemote, "iPad"));
  return nodes;
}

// Each row makes one change to the valid layout and names the single error that change must
// produce; the six-node row includes at least five remote nodes, so the count check is made before
// the remote limit. The two-Mac row relies on the base layout already holding one Mac node.
TEST(SurroundLayoutValidatorChecks, EachErrorHasItsCase) {
  expectRows({
      {"the layout as built", [](Layout&) {}, std::nullopt},
      {"one node", [](Layout& l) { l.nodes.resize(1); }, E::invalidOutputCount},
      {"six nodes", [](Layout& l) { l.nodes = remoteNodes(4); l.nodes.push_back(threeNodes()[0]);
                                    // Four iPads and an iPhone make at least five remote nodes,
                                    // yet the expected error is about the count.
                                    l.nodes.push_back(node(9, Kind::iPhoneRemote, "iPhone")); },
       E::invalidOutputCount},
      {"five remote nodes", [](Layout& l) { l.nodes = remoteNodes(5); }, E::tooManyRemoteOutputs},
      {"two Mac outputs", [](Layout& l) { l.nodes[1].kind = Kind::macLocal; }, E::multipleMacLocalOutputs},
      {"nil node id", [](Layout& l) { l.nodes[1].id = allZeroUUID; }, E::invalidOutputNodeID},
      {"nil device id", [](Layout& l) { l.nodes[1].deviceID = DeviceID{}; }, E::invalidDeviceID},
      {"repeated node id", [](Layout& l) { l.nodes[2].id = l.nodes[1].id; }, E::duplicateOutputNode},
      {"repeated device", [](Layout& l) { l.nodes[2].deviceID = l.nodes[0].deviceID; }, E::duplicateDevice},
      {"blank display name", [](Layout& l) { l.nodes[1].displayName = "   "; }, E::invalidDisplayName},
      {"48 kHz listed twice", [](Layout& l) { l.nodes[1].capabilities.supportedSampleRates = {48000, 48000}; },
       E::invalidCapabilities},
      {"no scheduled playback", [](Layout& l) { l.nodes[2].capabilities.supportsScheduledPlayback = false; },
       E::unsupportedOutputCapabilities},
      {"nil group id", [](Layout& l) { l.group.id = allZeroUUID; }, E::invalidGroupID},
      {"empty group name", [](Layout& l) { l.group.name = ""; }, E::invalidGroupName},
      {"nil assignment id", [](Layout& l) { l.group.assignments[1].id = allZeroUUID; }, E::invalidAssignmentID},
      {"repeated assignment id", [](Layout& l) { l.group.assignments[2].id = l.group.assignments[0].id; },
       E::duplicateAssignment},
      {"assignment for another node", [](Layout& l) { l.group.assignments[1].outputNodeID = numbered(99); },
       E::unknownOutputNode},
      {"an assignment short", [](Layout& l) { l.group.assignments.pop_back(); }, E::missingAssignment},
      {"role used twice", [](Layout& l) { l.group.assignments[2].channelRole = R::frontLeft; },
       E::duplicateChannelAssignment},
      {"two of three disabled",
       [](Layout& l) { l.group.assignments[0].isEnabled = l.group.assignments[2].isEnabled = false; },
       E::invalidActiveOutputCount},
      {"gain above 1", [](Layout& l) { l.group.assignments[1].gain = std::nextafter(1.0f, 2.0f); }, E::invalidGain},
      {"trim beyond 100 ms", [](Layout& l) { l.group.assignments[1].delayTrimMilliseconds = -100.001; },
       E::invalidDelayTrim},
      {"negative distance", [](Layout& l) { l.group.assignments[1].distanceFromListenerMeters = -0.01; },
       E::invalidDistance},
      {"Mac output not declared", [](Layout& l) { l.group.includesMacLocalOutput = false; }, E::macInclusionMismatch},
  });
}

// When a layout has several faults, these rows fix which one is reported; for example, a channel
// count of 0 is both malformed and unsupported, and the malformed error wins.
TEST(SurroundLayoutValidatorChecks, EarlierChecksWin) {
  expectRows({
      {"nil id and repeated device on one node",
       [](Layout& l) {
         // On a single node, the nil identifier is reported before the repeated device identifier.
         l.nodes[2].id = allZeroUUID;
         l.nodes[2].deviceID = l.nodes[0].deviceID;
       },
       E::invalidOutputNodeID},
      {"six remote nodes", [](Layout& l) { l.nodes = remoteNodes(6); }, E::invalidOutputCount},
      {"two assignments on one node", [](Layout& l) { l.group.assignments[2].outputNodeID = l.nodes[1].id; },
       E::duplicateAssignment},
      {"assignment short and a bad gain",
       [](Layout& l) {
         // The number of assignments is checked before any assignment's values; on its own, a gain
         // of 2 would give invalidGain.
         l.group.assignments.pop_back();
         l.group.assignments[0].gain = 2;
       },
       E::missingAssignment},
      {"channel count 0 also misses the requirements",
       [](Layout& l) { l.nodes[0].capabilities.maximumOutputChannelCount = 0; }, E::invalidCapabilities},
      {"first node's fault before a later node's",
       [](Layout& l) {
         // Each node is fully checked before the next one, so node 0's capability fault is
         // reported ahead of node 1's blank name, even though name errors come earlier within a
         // single node.
         l.nodes[0].capabilities.supportsScheduledPlayback = false;
         l.nodes[1].displayName = "";
       },
       E::unsupportedOutputCapabilities},
      {"group check waits for the nodes",
       [](Layout& l) {
         // All nodes are checked before any group field, so the nil group identifier is never
         // reached.
         l.group.id = allZeroUUID;
         l.nodes[1].displayName = "\t";
       },
       E::invalidDisplayName},
      {"gain before trim within one assignment",
       [](Layout& l) {
         // Within a single assignment, the gain is checked before the delay trim.
         l.group.assignments[0].delayTrimMilliseconds = 500;
         l.group.assignments[0].gain = NAN;
       },
       E::invalidGain},
      {"first assignment's fault decides",
       [](Layout& l) {
         // Assignments are checked one after another: the first assignment's distance fault is
         // reported before the second assignment's gain fault, even though gain comes first within
         // an assignment.
         l.group.assignments[0].distanceFromListenerMeters = 101;
         l.group.assignments[1].gain = -1;
       },
       E::invalidDistance},
  });
}

// The bounds are inclusive: gain from 0 to 1 (with -0 accepted), delay trim from -100 to 100 ms,
// and distance from 0 to 100 m; NaN and infinity are rejected for all three.
TEST(SurroundLayoutValidatorChecks, AssignmentValuesAtTheirBounds) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  expectRows({
      {"gain 1", [](Layout& l) { l.group.assignments[0].gain = 1.0f; }, std::nullopt},
      {"gain 0", [](Layout& l) { l.group.assignments[0].gain = 0.0f; }, std::nullopt},
      {"gain -0", [](Layout& l) { l.group.assignments[0].gain = -0.0f; }, std::nullopt},
      {"gain NaN", [](Layout& l) { l.group.assignments[0].gain = NAN; }, E::invalidGain},
      {"gain infinite", [](Layout& l) { l.group.assignments[0].gain = INFINITY; }, E::invalidGain},
      {"trim -100", [](Layout& l) { l.group.assignments[0].delayTrimMilliseconds = -100; }, std::nullopt},
      {"trim 100", [](Layout& l) { l.group.assignments[0].delayTrimMilliseconds = 100; }, std::nullopt},
      {"trim NaN", [](Layout& l) { l.group.assignments[0].delayTrimMilliseconds = NAN; }, E::invalidDelayTrim},
      {"trim infinite", [](Layout& l) { l.group.assignments[0].delayTrimMilliseconds = inf; }, E::invalidDelayTrim},
      {"distance 0", [](Layout& l) { l.group.assignments[0].distanceFromListenerMeters = 0.0; }, std::nullopt},
      {"distance 100", [](Layout& l) { l.group.assignments[0].distanceFromListenerMeters = 100.0; }, std::nullopt},
      {"distance above 100", [](Layout& l) { l.group.assignments[0].distanceFromListenerMeters = 100.0001; },
       E::invalidDistance},
      {"distance NaN", [](Layout& l) { l.group.assignments[0].distanceFromListenerMeters = NAN; },
       E::invalidDistance},
      {"muted assignments still count as active",
       [](Layout& l) {
         // Muting does not reduce the active count, since only isEnabled does; two muted
         // assignments and one disabled still pass.
         l.group.assignments[0].isMuted = l.group.assignments[1].isMuted = true;
         l.group.assignments[2].isEnabled = false;
       },
       std::nullopt},
      {"all remote, Mac declared",
       [](Layout& l) {
         // Once node 0 becomes an iPhone, every node is remote, and declaring a Mac output still
         // fails: the flag must match whether a Mac node is actually present, in both directions.
         l.nodes[0].kind = Kind::iPhoneRemote;
         l.group.includesMacLocalOutput = true;
       },
       E::macInclusionMismatch},
      {"all remote, not declared",
       [](Layout& l) {
         l.nodes[0].kind = Kind::iPhoneRemote;
         l.group.includesMacLocalOutput = false;
       },
       std::nullopt},
  });
}

// A name is measured in UTF-8 bytes after the surrounding spaces are trimmed, with a limit of 128
// bytes. Whitespace alone, no-break space included, counts as blank. A line break or tab is
// rejected even at either end, and so is a format character inside the name.
TEST(SurroundLayoutValidatorNames, TrimmedUTF8BytesAndNoControlCharacters) {
  std::string twoByteCharacters;
  // This builds 64 two-byte characters, which is exactly 128 bytes, so a single extra byte pushes
  // the name over the limit.
  for (int i = 0; i < 64; ++i) twoByteCharacters += "\xC3\xA9";  // é, 2 bytes each
  struct NameRow {
    const char* why;
    std::string name;
    bool valid;
  };
  const NameRow rows[] = {
      {"plain", "거실 스피커", true},
      {"empty", "", false},
      {"spaces only", "   ", false},
      {"white space and line breaks only", " \t\r\n\xC2\xA0", false},
      {"surrounding spaces are trimmed before measuring", "  " + std::string(128, 'a') + "  ", true},
      {"128 bytes", std::string(128, 'a'), true},
      {"129 bytes", std::string(129, 'a'), false},
      {"64 two-byte characters", twoByteCharacters, true},
      {"64 two-byte characters and one more byte", twoByteCharacters + "a", false},
      {"trailing line break", "Mac\n", false},
      {"leading tab", "\tMac", false},
      {"format character inside", "Mac\xE2\x80\x8DPro", false},  // zero-width joiner
      {"no-break spaces around", "\xC2\xA0Mac\xC2\xA0", true},
  };
  // Each name is checked in three ways: directly through isValidName, as a node's display name,
  // and as the group's name.
  for (const NameRow& row : rows) {
    EXPECT_EQ(SurroundLayoutValidator::isValidName(row.name), row.valid) << row.why;
    Layout layout;
    // Both names are set, but nodes are checked before the group, so the display-name error is
    // expected first; restoring the node name on the following lines then exposes the group-name
    // error.
    layout.nodes[1].displayName = row.name;
    layout.group.name = row.name;
    EXPECT_EQ(groupError(layout), row.valid ? std::nullopt : std::optional(E::invalidDisplayName)) << row.why;
    layout.nodes[1].displayName = "iPad";
    EXPECT_EQ(groupError(layout), row.valid ? std::nullopt : std::optional(E::invalidGroupName)) << row.why;
  }
}

// The validate method reports malformed data and meetsGroupPlaybackRequirements reports missing
// support, each on its own: a repeated or out-of-range rate is malformed but still meets the
// requirements while 48000 is listed, and rates from 8000 to 384000 Hz are accepted. A channel
// count of 1 passes, while 0 and 3 do not, and empty lists fail both checks. Latency reporting and
// background playback are optional.
TEST(SurroundOutputCapabilitiesChecks, MalformedBeforeUnsupported) {
  struct CapabilityRow {
    const char* why;
    std::function<void(SurroundOutputCapabilities&)> edit;
    bool wellFormed;
    bool meetsRequirements;
  };
  const CapabilityRow rows[] = {
      {"as built", [](auto&) {}, true, true},
      {"no sample rates", [](auto& c) { c.supportedSampleRates.clear(); }, false, false},
      {"a rate twice", [](auto& c) { c.supportedSampleRates = {48000, 44100, 48000}; }, false, true},
      {"7999 Hz", [](auto& c) { c.supportedSampleRates = {7999, 48000}; }, false, true},
      {"8000 and 384000 Hz", [](auto& c) { c.supportedSampleRates = {8000, 48000, 384000}; }, true, true},
      {"384001 Hz", [](auto& c) { c.supportedSampleRates = {48000, 384001}; }, false, true},
      {"no codecs", [](auto& c) { c.supportedCodecs.clear(); }, false, false},
      {"a codec twice", [](auto& c) { c.supportedCodecs = {AudioCodec::pcmInt16, AudioCodec::pcmInt16}; }, false,
       true},
      {"no channels", [](auto& c) { c.maximumOutputChannelCount = 0; }, false, false},
      {"one channel", [](auto& c) { c.maximumOutputChannelCount = 1; }, true, true},
      {"three channels", [](auto& c) { c.maximumOutputChannelCount = 3; }, false, true},
      {"no 48 kHz", [](auto& c) { c.supportedSampleRates = {44100, 96000}; }, true, false},
      {"no 16-bit PCM", [](auto& c) { c.supportedCodecs = {AudioCodec::pcmFloat32, AudioCodec::opus}; }, true, false},
      {"no scheduled playback", [](auto& c) { c.supportsScheduledPlayback = false; }, true, false},
      {"latency reporting and background play are optional",
       [](auto& c) { c.supportsOutputLatencyReporting = c.supportsBackgroundPlayback = false; }, true, true},
  };
  for (const CapabilityRow& row : rows) {
    // Every row edits a fresh copy of groupCapabilities().
    SurroundOutputCapabilities capabilities = groupCapabilities();
    row.edit(capabilities);
    EXPECT_EQ(errorOf<E>([&] { capabilities.validate(); }),
              row.wellFormed ? std::nullopt : std::optional(E::invalidCapabilities))
        << row.why;
    EXPECT_EQ(capabilities.meetsGroupPlaybackRequirements(), row.meetsRequirements) << row.why;
  }
}

// group.validate(nodes) gives the same result as the static validator.
TEST(SurroundLayoutValidatorChecks, GroupMethodIsTheSameCheck) {
  Layout layout;
  EXPECT_NO_THROW(layout.group.validate(layout.nodes));
  // Pointing assignment 1 at node 0 makes two assignments share one node, which the earlier-checks
  // row also reports as duplicateAssignment.
  layout.group.assignments[1].outputNodeID = layout.nodes[0].id;
  EXPECT_EQ(errorOf<E>([&] { layout.group.validate(layout.nodes); }), E::duplicateAssignment);
  // The overload that takes only nodes accepts the three-node list by itself.
  EXPECT_EQ(errorOf<E>([&] { SurroundLayoutValidator::validate(threeNodes()); }), std::nullopt);
}

}  // namespace
}  // namespace quorvex
