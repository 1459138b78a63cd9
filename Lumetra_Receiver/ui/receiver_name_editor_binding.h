// The device-name card as QML sees it: the model's name and connection state,
// the root view's draft and whether an input method is composing in; whether
// the draft may be applied, the discoverable name and the card's texts out.
// Renaming goes out as a signal the root view connects to the model; the
// draft the field must show afterwards comes back as another.
#pragma once

#include <QString>

#include "Lumetra_Receiver/ui/receiver_name_editor.h"
#include "Lumetra_Receiver/ui/screen_binding.h"

namespace quorvex {

class ReceiverNameEditorBinding : public ScreenBinding {
  Q_OBJECT
  Q_PROPERTY(QString receiverName READ receiverName WRITE setReceiverName NOTIFY changed)
  Q_PROPERTY(bool isStreaming READ isStreaming WRITE setIsStreaming NOTIFY changed)
  Q_PROPERTY(bool hasPairingSession READ hasPairingSession WRITE setHasPairingSession NOTIFY changed)
  Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)
  Q_PROPERTY(bool isComposing READ isComposing WRITE setIsComposing NOTIFY changed)
  // The computer's own name; empty when the system reports none.
  Q_PROPERTY(QString computerName READ computerName WRITE setComputerName NOTIFY changed)
  Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
  Q_PROPERTY(bool editingEnabled READ editingEnabled NOTIFY changed)
  Q_PROPERTY(QString discoverableName READ discoverableName NOTIFY changed)

 public:
  // Starts with the name the system reports for this computer.
  explicit ReceiverNameEditorBinding(QObject* parent = nullptr);

  QString receiverName() const { return QString::fromStdString(input_.receiverName); }
  void setReceiverName(const QString& name) { update(input_.receiverName, name.toStdString()); }
  bool isStreaming() const { return input_.isStreaming; }
  void setIsStreaming(bool streaming) { update(input_.isStreaming, streaming); }
  bool hasPairingSession() const { return input_.hasPairingSession; }
  void setHasPairingSession(bool hasSession) { update(input_.hasPairingSession, hasSession); }
  QString draft() const { return draft_; }
  void setDraft(const QString& draft) { update(draft_, draft); }
  bool isComposing() const { return isComposing_; }
  void setIsComposing(bool composing) { update(isComposing_, composing); }
  QString computerName() const { return computerName_; }
  void setComputerName(const QString& name) { update(computerName_, name); }
  bool canApply() const;
  bool editingEnabled() const { return ReceiverNameEditor::isEditingEnabled(input_); }
  QString discoverableName() const;

  QV_TEXT_PROPERTY(title, ReceiverNameEditor::title)
  QV_TEXT_PROPERTY(placeholder, ReceiverNameEditor::placeholder)
  QV_TEXT_PROPERTY(applyTitle, ReceiverNameEditor::applyTitle)
  QV_TEXT_PROPERTY(systemNameTitle, ReceiverNameEditor::systemNameTitle)
  QV_TEXT_PROPERTY(hint, ReceiverNameEditor::hint)

  // The field's submit action and the "적용" button.
  Q_INVOKABLE void commit();
  // The "시스템 제공 이름 사용" button.
  Q_INVOKABLE void useSystemProvidedName();

 signals:
  // Must reach the model's renameReceiver synchronously: the draft is read
  // back from `receiverName` as soon as the handler returns.
  void renameRequested(const QString& name);
  void draftReplaced(const QString& draft);

 private:
  ReceiverNameEditorActions actions();

  ReceiverNameEditorInput input_;
  QString draft_;
  bool isComposing_ = false;
  QString computerName_;
};

}  // namespace quorvex
