// label: speaker-visuals
#include <gtest/gtest.h>

#include "Lumetra_Receiver/app_model/receiver_speaker_states.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

TEST(ReceiverProgramAudioGroupVolumeState, StartsFullAndAnnouncesEveryWriteOfTheVolumeOnly) {
  ReceiverProgramAudioGroupVolumeState state;
  EXPECT_EQ(state.value(), 1);
  EXPECT_EQ(state.lastAudibleValue(), 1);

  int writes = 0;
  state.setObserver([&] {
    ++writes;
    EXPECT_EQ(state.value(), 1.5);  // the new value is in place when observers hear of it
  });
  // Each setValue notifies, even when the value repeats, so two writes of 1.5 count twice.
  state.setValue(1.5);
  state.setValue(1.5);
  EXPECT_EQ(writes, 2);

  // setLastAudibleValue stores its value without notifying.
  state.setLastAudibleValue(0.35);
  EXPECT_EQ(state.lastAudibleValue(), 0.35);
  EXPECT_EQ(writes, 2);

  // An empty function removes the observer; writes are still stored.
  state.setObserver({});
  state.setValue(0);
  EXPECT_EQ(state.value(), 0);
  EXPECT_EQ(writes, 2);
}

TEST(ReceiverSpeakerVisualState, StartsSilentAndStoresTheLevelAsGiven) {
  ReceiverSpeakerVisualState state;
  EXPECT_EQ(state.level(), ProgramAudioVisualLevel::silent);

  int writes = 0;
  state.setObserver([&] { ++writes; });
  ProgramAudioVisualLevel level(0.5f, 0.9f, 0, 0.3f, 0, 0, 0, 0, 0.5f, 0.4f, 0.1f, 0.2f, 0.45f, true);
  // Set above 1 to show that setLevel stores the level exactly as given.
  level.peak = 3;  // not clamped on the way
  state.setLevel(level);
  EXPECT_EQ(state.level(), level);
  EXPECT_EQ(state.level().peak, 3);
  state.setLevel(ProgramAudioVisualLevel::silent);
  // Each setLevel notifies, including the write back to silent.
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(state.level(), ProgramAudioVisualLevel::silent);
}

}  // namespace
}  // namespace quorvex
