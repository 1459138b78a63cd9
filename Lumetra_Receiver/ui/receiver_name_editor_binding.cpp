// Connects the device-name card's QML to its rules.
#include "Lumetra_Receiver/ui/receiver_name_editor_binding.h"

#include "Lumetra_Receiver/ui/qt_text.h"
#include "platform/application_services.h"

namespace quorvex {

ReceiverNameEditorBinding::ReceiverNameEditorBinding(QObject* parent)
    : QObject(parent),
      computerName_(QString::fromStdString(platform::SystemApplicationServices().computerName().value_or(""))) {}

QString ReceiverNameEditorBinding::receiverName() const { return QString::fromStdString(input_.receiverName); }

void ReceiverNameEditorBinding::setReceiverName(const QString& name) {
  std::string utf8 = name.toStdString();
  if (utf8 == input_.receiverName) return;
  input_.receiverName = std::move(utf8);
  emit changed();
}

void ReceiverNameEditorBinding::setIsStreaming(bool streaming) {
  if (streaming == input_.isStreaming) return;
  input_.isStreaming = streaming;
  emit changed();
}

void ReceiverNameEditorBinding::setHasPairingSession(bool hasSession) {
  if (hasSession == input_.hasPairingSession) return;
  input_.hasPairingSession = hasSession;
  emit changed();
}

void ReceiverNameEditorBinding::setDraft(const QString& draft) {
  if (draft == draft_) return;
  draft_ = draft;
  emit changed();
}

void ReceiverNameEditorBinding::setIsComposing(bool composing) {
  if (composing == isComposing_) return;
  isComposing_ = composing;
  emit changed();
}

void ReceiverNameEditorBinding::setComputerName(const QString& name) {
  if (name == computerName_) return;
  computerName_ = name;
  emit changed();
}

bool ReceiverNameEditorBinding::canApply() const {
  return ReceiverNameEditor::canApplyDraft(input_, draft_.toStdString());
}

QString ReceiverNameEditorBinding::discoverableName() const {
  return QString::fromStdString(ReceiverNameEditor::discoverableName(input_.receiverName));
}

QString ReceiverNameEditorBinding::title() const { return qtText(ReceiverNameEditor::title); }

QString ReceiverNameEditorBinding::placeholder() const { return qtText(ReceiverNameEditor::placeholder); }

QString ReceiverNameEditorBinding::applyTitle() const { return qtText(ReceiverNameEditor::applyTitle); }

QString ReceiverNameEditorBinding::systemNameTitle() const { return qtText(ReceiverNameEditor::systemNameTitle); }

QString ReceiverNameEditorBinding::hint() const { return qtText(ReceiverNameEditor::hint); }

ReceiverNameEditorActions ReceiverNameEditorBinding::actions() {
  return {[this](const std::string& name) { emit renameRequested(QString::fromStdString(name)); },
          [this] { return input_.receiverName; }};
}

void ReceiverNameEditorBinding::commit() {
  if (std::optional<std::string> shown =
          ReceiverNameEditor::commitDraft(input_, draft_.toStdString(), isComposing_, actions()))
    emit draftReplaced(QString::fromStdString(*shown));
}

void ReceiverNameEditorBinding::useSystemProvidedName() {
  std::optional<std::string> name;
  if (!computerName_.isEmpty()) name = computerName_.toStdString();
  emit draftReplaced(QString::fromStdString(ReceiverNameEditor::useSystemProvidedName(name, actions())));
}

}  // namespace quorvex
