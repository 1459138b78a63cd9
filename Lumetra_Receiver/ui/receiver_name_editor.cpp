// The device-name card's rules.
#include "Lumetra_Receiver/ui/receiver_name_editor.h"

#include <algorithm>

#include "core/devices/receiver_discovery_name.h"
#include "platform/unicode.h"

namespace quorvex {

namespace {

// A draft is blank when every Unicode scalar in it is white space or a newline; an empty draft has
// no scalars, so `all_of` returns true and it also counts as blank.
bool isBlank(std::string_view text) {
  const std::u32string scalars = platform::unicode::scalars(text);
  return std::all_of(scalars.begin(), scalars.end(), platform::unicode::isWhiteSpaceOrNewline);
}

}  // namespace

// The checks run from connection state to content. A pairing session or a stream refuses any
// draft, so the name hosts look for cannot change under a connected host. A blank draft is
// refused, and so is one canonically equivalent to the current name: a precomposed and a
// decomposed spelling of the same Hangul syllable count as the same name.
bool ReceiverNameEditor::canApplyDraft(const ReceiverNameEditorInput& input, std::string_view draft) {
  if (input.hasPairingSession) return false;
  if (input.isStreaming) return false;
  if (isBlank(draft)) return false;
  // Untrimmed on purpose: surrounding blanks count as a change, and the model
  // then reports the cleaned name as unchanged.
  if (platform::unicode::canonicallyEquivalent(draft, input.receiverName)) return false;
  return true;
}

// Cleaning is left to `ReceiverDiscoveryName::sanitized`, with "Receiver" as its second argument.
std::string ReceiverNameEditor::discoverableName(std::string_view receiverName) {
  return ReceiverDiscoveryName::sanitized(receiverName, "Receiver");
}

std::optional<std::string> ReceiverNameEditor::commitDraft(const ReceiverNameEditorInput& input,
                                                           const std::string& draft, bool isComposing,
                                                           const ReceiverNameEditorActions& actions) {
  // Composition is tested first, so a preedit draft is never checked or handed over. Returning
  // nullopt tells the caller to leave the field as typed.
  if (isComposing || !canApplyDraft(input, draft)) return std::nullopt;
  actions.renameReceiver(draft);
  // The name is read back rather than echoing the draft, so the field shows whatever the model
  // stored, whether cleaned or unchanged.
  return actions.receiverName();
}

std::string ReceiverNameEditor::useSystemProvidedName(const std::optional<std::string>& computerName,
                                                      const ReceiverNameEditorActions& actions) {
  // There is no `canApplyDraft` gate here; accepting or refusing the rename is left to the model.
  actions.renameReceiver(computerName ? *computerName : std::string(defaultSystemName));
  return actions.receiverName();
}

}  // namespace quorvex
