// label: program-audio
#include "core/program_audio/program_audio_configuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "core/codec/json_codec.h"
#include "tests/core/program_audio/program_audio_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;

// These infinite and NaN constants feed the cases that must refuse non-finite numbers.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using program_audio_test::isValid;
using program_audio_test::uuid;

// Builds a valid base configuration with no channel role. Both gains are 1, volume is 0.8, the
// jitter buffer is 35 ms and the video delay is 120 ms. Source mode, upmix and room correction are
// left absent.
ProgramAudioConfiguration stereoConfiguration() {
  ProgramAudioConfiguration c;
  c.sessionID = uuid("6F1B3C2A-1111-4222-8333-944455556666");
  c.receiverID = DeviceID{uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")};
  c.audioSessionToken = Bytes(16, 0xA5);
  c.streamID = 1;
  c.channelMix = {1.0, 1.0};
  c.volume = 0.8;
  c.jitterBufferMilliseconds = 35;
  c.videoPresentationDelayMilliseconds = 120;
  return c;
}

// A valid role configuration: front left needs exactly the mix {1, 0}, a downmix-capable source
// mode and the conservative upmix, as the role tests below show.
ProgramAudioConfiguration frontLeftConfiguration() {
  ProgramAudioConfiguration c = stereoConfiguration();
  c.channelRole = SurroundChannelRole::frontLeft;
  c.channelMix = {1.0, 0.0};
  c.sourceMode = SurroundSourceMode::stereoUpmix;
  c.upmixStrategy = SurroundUpmixStrategy::conservative;
  return c;
}

// Builds a valid room correction with a revision, five equalizer bands and a 1500 ms transition.
// Its -6.0 and 3.0 bands sit exactly on the allowed band limits, so the inclusive edges are
// accepted.
ProgramAudioRoomCorrection roomCorrection() {
  return {uuid("0A0B0C0D-0E0F-4011-8213-141516171819"), SpeakerEqualizerSettings{-6.0, 0, 1.5, 3.0, -0.5}, 1500};
}

TEST(ProgramAudioConfigurationRules, BoundsInOrder) {
  struct Case {
    const char* why;
    std::function<void(ProgramAudioConfiguration&)> edit;
    bool valid;
  };
  // Each case changes one field of a fresh stereo configuration. Volume must lie in [0, 1] and be
  // finite; -0 counts as 0 and the next double above 1 is refused. The video delay may be at most
  // 500 ms. The jitter buffer must lie in 10..430 ms. Gains must be finite and at most 1. Without
  // a role, a zero left gain is refused while 0.01 passes. Source mode and upmix must then be
  // absent. A present room correction is validated as part of the configuration.
  const Case cases[] = {
      {"the base case", [](auto&) {}, true},
      {"all-zero session", [](auto& c) { c.sessionID = allZeroUUID; }, false},
      {"all-zero receiver", [](auto& c) { c.receiverID = DeviceID{allZeroUUID}; }, false},
      {"15-byte token", [](auto& c) { c.audioSessionToken.pop_back(); }, false},
      {"17-byte token", [](auto& c) { c.audioSessionToken.push_back(0); }, false},
      {"stream 0", [](auto& c) { c.streamID = 0; }, false},
      {"volume -0", [](auto& c) { c.volume = -0.0; }, true},
      {"volume 1", [](auto& c) { c.volume = 1.0; }, true},
      {"volume just above 1", [](auto& c) { c.volume = std::nextafter(1.0, 2.0); }, false},
      {"volume -0.01", [](auto& c) { c.volume = -0.01; }, false},
      {"volume NaN", [](auto& c) { c.volume = nan; }, false},
      {"volume infinite", [](auto& c) { c.volume = inf; }, false},
      {"video delay 500", [](auto& c) { c.videoPresentationDelayMilliseconds = 500; }, true},
      {"video delay 501", [](auto& c) { c.videoPresentationDelayMilliseconds = 501; }, false},
      {"jitter 9", [](auto& c) { c.jitterBufferMilliseconds = 9; }, false},
      {"jitter 10", [](auto& c) { c.jitterBufferMilliseconds = 10; }, true},
      {"jitter 430", [](auto& c) { c.jitterBufferMilliseconds = 430; }, true},
      {"jitter 431", [](auto& c) { c.jitterBufferMilliseconds = 431; }, false},
      {"mix gain above 1", [](auto& c) { c.channelMix.leftGain = 1.5; }, false},
      {"mix gain NaN", [](auto& c) { c.channelMix.rightGain = nan; }, false},
      {"no role: left gain 0", [](auto& c) { c.channelMix = {0.0, 1.0}; }, false},
      {"no role: small gains", [](auto& c) { c.channelMix = {0.01, 0.5}; }, true},
      {"no role: source mode present", [](auto& c) { c.sourceMode = SurroundSourceMode::stereoUpmix; }, false},
      {"no role: upmix present", [](auto& c) { c.upmixStrategy = SurroundUpmixStrategy::conservative; }, false},
      {"room correction valid", [](auto& c) { c.roomCorrection = roomCorrection(); }, true},
      {"room correction with +3.5 dB",
       [](auto& c) {
         // This starts from a room correction that is valid on its own and breaks only one band.
         c.roomCorrection = roomCorrection();
         // 3.5 dB is above the +3 dB band limit, so the whole configuration is refused.
         c.roomCorrection->equalizer.air12kHzDB = 3.5;
       },
       false},
  };
  for (const Case& c : cases) {
    ProgramAudioConfiguration configuration = stereoConfiguration();
    c.edit(configuration);
    EXPECT_EQ(isValid([&] { configuration.validate(); }), c.valid) << c.why;
  }
}

// Every role is paired with every mix, giving 25 combinations. Only the five where a role meets
// its own mix validate. For example, center with {0.5, 0.5} passes, but center with surround
// left's {0.5, 0} is refused.
TEST(ProgramAudioConfigurationRules, EachRoleCarriesExactlyItsMix) {
  struct Row {
    SurroundChannelRole role;
    double left, right;
  };
  const Row rows[] = {{SurroundChannelRole::frontLeft, 1.0, 0.0},
                      {SurroundChannelRole::center, 0.5, 0.5},
                      {SurroundChannelRole::frontRight, 0.0, 1.0},
                      {SurroundChannelRole::surroundLeft, 0.5, 0.0},
                      {SurroundChannelRole::surroundRight, 0.0, 0.5}};
  for (const Row& row : rows) {
    for (const Row& mix : rows) {
      ProgramAudioConfiguration c = frontLeftConfiguration();
      c.channelRole = row.role;
      c.channelMix = {mix.left, mix.right};
      // The mix must match exactly, compared with ==. All values here are exactly representable
      // doubles, so no tolerance is needed.
      const bool sameMix = mix.left == row.left && mix.right == row.right;
      EXPECT_EQ(isValid([&] { c.validate(); }), sameMix) << caseName(row.role) << " with " << caseName(mix.role);
    }
  }
}

TEST(ProgramAudioConfigurationRules, RoleNeedsADownmixSourceAndConservativeUpmix) {
  struct Case {
    const char* why;
    std::function<void(ProgramAudioConfiguration&)> edit;
    bool valid;
  };
  // A role needs a source mode of stereoUpmix or monoFallback; nativeMultichannel and an absent
  // mode are refused. The upmix must be conservative; cinema and absent are refused. The mix 0.9/0
  // fails because front left needs exactly 1.0.
  const Case cases[] = {
      {"front left as given", [](auto&) {}, true},
      {"mono fallback", [](auto& c) { c.sourceMode = SurroundSourceMode::monoFallback; }, true},
      {"mix 0.9 / 0", [](auto& c) { c.channelMix = {0.9, 0.0}; }, false},
      {"native multichannel", [](auto& c) { c.sourceMode = SurroundSourceMode::nativeMultichannel; }, false},
      {"source absent", [](auto& c) { c.sourceMode.reset(); }, false},
      {"upmix cinema", [](auto& c) { c.upmixStrategy = SurroundUpmixStrategy::cinema; }, false},
      {"upmix absent", [](auto& c) { c.upmixStrategy.reset(); }, false},
  };
  for (const Case& c : cases) {
    ProgramAudioConfiguration configuration = frontLeftConfiguration();
    c.edit(configuration);
    EXPECT_EQ(isValid([&] { configuration.validate(); }), c.valid) << c.why;
    // hasChannelRole depends only on the role being set, and it stays true even when the
    // configuration is invalid.
    EXPECT_TRUE(configuration.hasChannelRole());
  }
  EXPECT_FALSE(stereoConfiguration().hasChannelRole());
}

TEST(ProgramAudioRoomCorrectionRules, RevisionTransitionAndEqualizer) {
  struct Case {
    const char* why;
    std::function<void(ProgramAudioRoomCorrection&)> edit;
    bool valid;
  };
  // The revision must be non-zero and the transition must lie in 1000..10000 ms inclusive. Each
  // band must be finite and lie in -6..+3 dB, so being over by even 1e-7 is refused.
  const Case cases[] = {
      {"as given", [](auto&) {}, true},
      {"all-zero revision", [](auto& r) { r.revision = allZeroUUID; }, false},
      {"transition 999", [](auto& r) { r.transitionMilliseconds = 999; }, false},
      {"transition 1000", [](auto& r) { r.transitionMilliseconds = 1000; }, true},
      {"transition 10000", [](auto& r) { r.transitionMilliseconds = 10000; }, true},
      {"transition 10001", [](auto& r) { r.transitionMilliseconds = 10001; }, false},
      {"band -6.0000001", [](auto& r) { r.equalizer.bass80HzDB = -6.0000001; }, false},
      {"band +3.0000001", [](auto& r) { r.equalizer.presence4kHzDB = 3.0000001; }, false},
      {"band NaN", [](auto& r) { r.equalizer.mid1kHzDB = nan; }, false},
      {"band -infinity", [](auto& r) { r.equalizer.warmth250HzDB = -inf; }, false},
  };
  for (const Case& c : cases) {
    ProgramAudioRoomCorrection correction = roomCorrection();
    c.edit(correction);
    EXPECT_EQ(isValid([&] { correction.validate(); }), c.valid) << c.why;
  }
}

TEST(ProgramAudioSourceFormatTelemetryRules, ChannelsMatchTheSourceMode) {
  // Builds 48 kHz, non-interleaved float32 telemetry with 32 bits per channel and 4 bytes per
  // frame, varying only the channel count and source mode.
  auto telemetry = [](std::uint32_t channels, SurroundSourceMode mode) {
    ProgramAudioSourceFormatTelemetry t;
    t.sampleRate = 48000;
    t.channelCount = channels;
    t.sampleEncoding = ProgramAudioSourceSampleEncoding::float32;
    t.isInterleaved = false;
    t.bitsPerChannel = 32;
    t.bytesPerFrame = 4;
    t.sourceMode = mode;
    return t;
  };
  using enum SurroundSourceMode;
  struct Case {
    const char* why;
    ProgramAudioSourceFormatTelemetry telemetry;
    std::function<void(ProgramAudioSourceFormatTelemetry&)> edit;
    bool valid;
  };
  // stereoUpmix needs 2 channels and monoFallback needs 1. nativeMultichannel is refused at 2
  // channels. At 6 channels it is refused unless a layout tag or channel labels are given. More
  // labels than channels is refused, while fewer is accepted. The rate must be positive and
  // finite. Bits and bytes per frame must be non-zero, but they are not checked against each
  // other: 24 bits with 4 bytes per frame passes.
  const Case cases[] = {
      {"stereo upmix of 2", telemetry(2, stereoUpmix), [](auto&) {}, true},
      {"stereo upmix of 1", telemetry(1, stereoUpmix), [](auto&) {}, false},
      {"mono of 1", telemetry(1, monoFallback), [](auto&) {}, true},
      {"mono of 2", telemetry(2, monoFallback), [](auto&) {}, false},
      {"6 native, no labels, no tag", telemetry(6, nativeMultichannel), [](auto&) {}, false},
      {"6 native with tag", telemetry(6, nativeMultichannel), [](auto& t) { t.channelLayoutTag = 0x00C60006; }, true},
      {"6 native with labels", telemetry(6, nativeMultichannel), [](auto& t) { t.channelLabels = {1, 2, 3}; }, true},
      {"2 native with tag", telemetry(2, nativeMultichannel), [](auto& t) { t.channelLayoutTag = 1; }, false},
      {"3 labels for 2 channels", telemetry(2, stereoUpmix), [](auto& t) { t.channelLabels = {1, 2, 3}; }, false},
      {"2 labels for 2 channels", telemetry(2, stereoUpmix), [](auto& t) { t.channelLabels = {1, 2}; }, true},
      {"rate 0", telemetry(2, stereoUpmix), [](auto& t) { t.sampleRate = 0; }, false},
      {"rate NaN", telemetry(2, stereoUpmix), [](auto& t) { t.sampleRate = nan; }, false},
      {"rate infinite", telemetry(2, stereoUpmix), [](auto& t) { t.sampleRate = inf; }, false},
      {"0 bits", telemetry(2, stereoUpmix), [](auto& t) { t.bitsPerChannel = 0; }, false},
      {"0 bytes per frame", telemetry(2, stereoUpmix), [](auto& t) { t.bytesPerFrame = 0; }, false},
      {"0 channels", telemetry(0, monoFallback), [](auto&) {}, false},
      {"bits and bytes disagree", telemetry(2, stereoUpmix), [](auto& t) { t.bitsPerChannel = 24; }, true},
  };
  for (const Case& c : cases) {
    // Each case is copied before editing because the case table is const.
    ProgramAudioSourceFormatTelemetry t = c.telemetry;
    c.edit(t);
    EXPECT_EQ(isValid([&] { t.validate(); }), c.valid) << c.why;
  }
}

TEST(ProgramAudioChannelControlGain, ConstructionMakesTheGainSafeButDecodingDoesNot) {
  struct Case {
    double given, stored;
  };
  // The constructor clamps the gain into [0, 1] and stores 0 for NaN and for either infinity. +inf
  // therefore becomes 0, not 1.
  for (const Case& c : {Case{1.5, 1.0}, Case{-0.2, 0.0}, Case{inf, 0.0}, Case{-inf, 0.0}, Case{nan, 0.0},
                        Case{0.25, 0.25}, Case{1.0, 1.0}}) {
    EXPECT_EQ(ProgramAudioChannelControl(c.given, true, false).gain, c.stored) << c.given;
  }
  ProgramAudioChannelControl control(0.5, true, true);
  EXPECT_TRUE(control.isGroupMuted);
  EXPECT_TRUE(control.isSoloed);
  // Decoding skips that clamp, so a gain of 1.5 survives in the decoded value.
  auto decoded = json::decode<ProgramAudioChannelControl>(R"({"gain":1.5,"isGroupMuted":false,"isSoloed":false})");
  EXPECT_EQ(decoded.gain, 1.5);
}

TEST(ProgramAudioChannelControlGain, EffectiveGain) {
  struct Case {
    const char* why;
    ProgramAudioChannelControl control;
    double volume;
    bool soloActive;
    double gain;
  };
  // raw sets the fields directly, bypassing the constructor's clamp, to stand in for a decoded
  // control.
  auto raw = [](double gain, bool muted, bool soloed) {
    ProgramAudioChannelControl c;
    c.gain = gain, c.isGroupMuted = muted, c.isSoloed = soloed;
    return c;
  };
  // The effective gain is the control's gain times the volume clamped to [0, 1]. For example, 0.5
  // × 0.5 gives 0.25, and a volume of 2 gives 0.5 × 1. A NaN, infinite or negative volume gives 0.
  // When solo is active, only soloed controls pass, and a group mute gives 0 even for a soloed
  // control. A decoded gain of 3 is treated as 1, and a NaN gain gives 0.
  const Case cases[] = {
      {"volume 2 is clamped", {0.5, false, false}, 2.0, false, 0.5},
      {"plain product", {0.5, false, false}, 0.5, false, 0.25},
      {"solo active, not soloed", {0.5, false, false}, 1.0, true, 0.0},
      {"solo active, soloed", {0.5, false, true}, 1.0, true, 0.5},
      {"group muted", {0.5, true, true}, 1.0, false, 0.0},
      {"group muted and soloed under solo", {0.5, true, true}, 1.0, true, 0.0},
      {"NaN volume", {0.5, false, false}, nan, false, 0.0},
      {"infinite volume", {0.5, false, false}, inf, false, 0.0},
      {"negative volume", {0.5, false, false}, -1.0, false, 0.0},
      {"decoded gain above 1", raw(3.0, false, false), 0.5, false, 0.5},
      {"decoded NaN gain", raw(nan, false, false), 1.0, false, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.control.effectiveGain(c.volume, c.soloActive), c.gain) << c.why;
  }
}

TEST(ProgramAudioConfigurationJson, KeysAndOptionals) {
  ProgramAudioConfiguration c = frontLeftConfiguration();
  c.roomCorrection = roomCorrection();
  // IDs encode as upper-case UUID strings, and the receiver is wrapped in a rawValue object. The
  // token becomes base64 text, and enums are written by their case names. The room correction and
  // its equalizer are nested objects. The whole value decodes back equal.
  Json json = json::toJson(c);
  EXPECT_EQ(json["sessionID"], "6F1B3C2A-1111-4222-8333-944455556666");
  EXPECT_EQ(json["receiverID"], Json::parse(R"({"rawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"));
  EXPECT_EQ(json["audioSessionToken"], "paWlpaWlpaWlpaWlpaWlpQ==");
  EXPECT_EQ(json["channelMix"], Json::parse(R"({"leftGain":1.0,"rightGain":0.0})"));
  EXPECT_EQ(json["channelRole"], "frontLeft");
  EXPECT_EQ(json["sourceMode"], "stereoUpmix");
  EXPECT_EQ(json["upmixStrategy"], "conservative");
  EXPECT_EQ(json["roomCorrection"]["transitionMilliseconds"], 1500);
  EXPECT_EQ(json["roomCorrection"]["equalizer"]["bass80HzDB"], -6.0);
  EXPECT_EQ(json::fromJson<ProgramAudioConfiguration>(json), c);

  // Absent optionals are left out of the JSON rather than written as null.
  Json plain = json::toJson(stereoConfiguration());
  for (const char* absent : {"channelRole", "sourceMode", "upmixStrategy", "roomCorrection"}) {
    EXPECT_FALSE(plain.contains(absent)) << absent;
  }
  // An explicit null for an optional decodes as absent, so the result still equals the plain
  // configuration.
  plain["channelRole"] = nullptr;
  EXPECT_EQ(json::fromJson<ProgramAudioConfiguration>(plain), stereoConfiguration());

  // Decoding does not validate: a 15-byte token decodes and is refused later.
  plain["audioSessionToken"] = "AAAAAAAAAAAAAAAAAAAA";
  auto decoded = json::fromJson<ProgramAudioConfiguration>(plain);
  EXPECT_EQ(decoded.audioSessionToken.size(), 15u);
  EXPECT_FALSE(isValid([&] { decoded.validate(); }));

  // Each of these four keys is required, and removing any one makes decoding throw.
  for (const char* required : {"streamID", "channelMix", "volume", "videoPresentationDelayMilliseconds"}) {
    Json missing = json::toJson(stereoConfiguration());
    missing.erase(required);
    EXPECT_THROW(json::fromJson<ProgramAudioConfiguration>(missing), Failure<json::JsonError>) << required;
  }
  Json badRole = json::toJson(c);
  // Role names are case-sensitive, so "FrontLeft" is refused.
  badRole["channelRole"] = "FrontLeft";
  EXPECT_THROW(json::fromJson<ProgramAudioConfiguration>(badRole), Failure<json::JsonError>);
  Json wideStream = json::toJson(c);
  // A stream ID of 65536 is refused by the decoder itself, unlike the short token above, which
  // only validate refuses.
  wideStream["streamID"] = 65536;
  EXPECT_THROW(json::fromJson<ProgramAudioConfiguration>(wideStream), Failure<json::JsonError>);
}

TEST(ProgramAudioConfigurationJson, TelemetryAndChannelControlRoundTrip) {
  ProgramAudioSourceFormatTelemetry t;
  t.sampleRate = 44100;
  t.channelCount = 6;
  t.sampleEncoding = ProgramAudioSourceSampleEncoding::signedInt16;
  t.isInterleaved = true;
  t.bitsPerChannel = 16;
  t.bytesPerFrame = 12;
  t.channelLabels = {1, 2, 3, 4, 5, 6};
  t.sourceMode = SurroundSourceMode::nativeMultichannel;
  Json json = json::toJson(t);
  EXPECT_EQ(json["sampleEncoding"], "signedInt16");
  // An absent layout tag is left out of the encoded telemetry.
  EXPECT_FALSE(json.contains("channelLayoutTag"));
  EXPECT_EQ(json::fromJson<ProgramAudioSourceFormatTelemetry>(json), t);

  ProgramAudioChannelControl control(0.75, false, true);
  // The control encodes its three keys in the order gain, isGroupMuted, isSoloed, with no extra
  // fields.
  EXPECT_EQ(json::encode(control), R"({"gain":0.75,"isGroupMuted":false,"isSoloed":true})");
}

// Plain equality includes the volume, but matchesIgnoringVolume compares every other field. A
// change to the token, the room correction or the jitter buffer breaks the match.
TEST(ProgramAudioConfigurationCompare, MatchesIgnoringVolumeOnly) {
  ProgramAudioConfiguration a = stereoConfiguration(), b = stereoConfiguration();
  b.volume = 0.1;
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.matchesIgnoringVolume(b));
  b.volume = nan;
  // Even a NaN volume, which would make an equality check fail, is ignored by the match.
  EXPECT_TRUE(a.matchesIgnoringVolume(b));
  b.audioSessionToken[0] ^= 1;
  EXPECT_FALSE(a.matchesIgnoringVolume(b));
  ProgramAudioConfiguration c = stereoConfiguration();
  c.roomCorrection = roomCorrection();
  EXPECT_FALSE(a.matchesIgnoringVolume(c));
  ProgramAudioConfiguration d = stereoConfiguration();
  d.jitterBufferMilliseconds = 36;
  EXPECT_FALSE(a.matchesIgnoringVolume(d));
}

}  // namespace
}  // namespace quorvex
