// The audio-only screen's texts and role indicator.
#include "Lumetra_Receiver/ui/audio_only_screen.h"

#include "Lumetra_Receiver/ui/system_palette.h"

namespace quorvex {

AudioOnlyScreen AudioOnlyScreen::of(const AudioOnlyScreenInput& input) {
  // Only the programAudio role decides the symbol and colour. Other ready roles change nothing,
  // and the name and role title pass through as given.
  const bool audioReady = input.readySessionRoles.contains(DeviceSessionRoles::programAudio);
  return {.receiverName = input.receiverName,
          .roleTitle = input.sessionRoleTitle,
          .roleSymbol = audioReady ? "checkmark.circle.fill" : "clock.fill",
          .roleColor = audioReady ? SystemPalette::green : SystemPalette::orange};
}

}  // namespace quorvex
