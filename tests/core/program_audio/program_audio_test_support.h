// Shared helpers of the program-audio record tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "core/program_audio/program_audio_datagram.h"
#include "platform/uuid.h"

namespace quorvex::program_audio_test {

// True when the check passes; a refusal must be invalidConfiguration, the one
// case these records' checks throw.
inline bool isValid(const std::function<void()>& validate) {
  try {
    validate();
  } catch (const Failure<ProgramAudioError>& failure) {
    EXPECT_EQ(failure.error(), ProgramAudioError::invalidConfiguration);
    return false;
  }
  return true;
}

inline Uuid uuid(const char* text) { return *Uuid::parse(text); }

}  // namespace quorvex::program_audio_test
