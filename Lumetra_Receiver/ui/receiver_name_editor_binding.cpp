// Connects the device-name card's QML to its rules.
#include "Lumetra_Receiver/ui/receiver_name_editor_binding.h"

#include "platform/application_services.h"

namespace quorvex {

// The computer name is read once, at construction. An absent name becomes an empty string, which
// `useSystemProvidedName` later treats as no name.
ReceiverNameEditorBinding::ReceiverNameEditorBinding(QObject* parent)
    : ScreenBinding(parent),
      computerName_(QString::fromStdString(platform::SystemApplicationServices().computerName().value_or(""))) {}

bool ReceiverNameEditorBinding::canApply() const {
  // This is recomputed on every read from the current input and draft, so nothing is cached. Any
  // setter that changes either already emits `changed`.
  return ReceiverNameEditor::canApplyDraft(input_, draft_.toStdString());
}

QString ReceiverNameEditorBinding::discoverableName() const {
  return QString::fromStdString(ReceiverNameEditor::discoverableName(input_.receiverName));
}

ReceiverNameEditorActions ReceiverNameEditorBinding::actions() {
  // The read-back returns `input_.receiverName`. It reflects the rename only if the signal's
  // handler updated `receiverName` on this binding before returning. Both lambdas capture `this`,
  // so these actions must not outlive the binding.
  return {[this](const std::string& name) { emit renameRequested(QString::fromStdString(name)); },
          [this] { return input_.receiverName; }};
}

void ReceiverNameEditorBinding::commit() {
  // `draftReplaced` is emitted only when the draft was handed over; otherwise QML keeps what the
  // user typed.
  if (std::optional<std::string> shown =
          ReceiverNameEditor::commitDraft(input_, draft_.toStdString(), isComposing_, actions()))
    emit draftReplaced(QString::fromStdString(*shown));
}

void ReceiverNameEditorBinding::useSystemProvidedName() {
  std::optional<std::string> name;
  // An empty `computerName_` becomes nullopt, so the editor falls back to `defaultSystemName`
  // ("Mac Receiver").
  if (!computerName_.isEmpty()) name = computerName_.toStdString();
  emit draftReplaced(QString::fromStdString(ReceiverNameEditor::useSystemProvidedName(name, actions())));
}

}  // namespace quorvex
