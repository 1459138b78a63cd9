// The device-name card as QML sees it: the model's name and connection state,
// the root view's draft and whether an input method is composing in; whether
// the draft may be applied, the discoverable name and the card's texts out.
// Renaming goes out as a signal the root view connects to the model; the
// draft the field must show afterwards comes back as another.
#pragma once

#include <QObject>
#include <QString>

#include "Lumetra_Receiver/ui/receiver_name_editor.h"

namespace quorvex {

class ReceiverNameEditorBinding : public QObject {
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
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
  Q_PROPERTY(QString applyTitle READ applyTitle CONSTANT)
  Q_PROPERTY(QString systemNameTitle READ systemNameTitle CONSTANT)
  Q_PROPERTY(QString hint READ hint CONSTANT)

 public:
  // Starts with the name the system reports for this computer.
  explicit ReceiverNameEditorBinding(QObject* parent = nullptr);

  QString receiverName() const;
  void setReceiverName(const QString& name);
  bool isStreaming() const { return input_.isStreaming; }
  void setIsStreaming(bool streaming);
  bool hasPairingSession() const { return input_.hasPairingSession; }
  void setHasPairingSession(bool hasSession);
  QString draft() const { return draft_; }
  void setDraft(const QString& draft);
  bool isComposing() const { return isComposing_; }
  void setIsComposing(bool composing);
  QString computerName() const { return computerName_; }
  void setComputerName(const QString& name);
  bool canApply() const;
  bool editingEnabled() const { return ReceiverNameEditor::isEditingEnabled(input_); }
  QString discoverableName() const;
  QString title() const;
  QString placeholder() const;
  QString applyTitle() const;
  QString systemNameTitle() const;
  QString hint() const;

  // The field's submit action and the "적용" button.
  Q_INVOKABLE void commit();
  // The "시스템 제공 이름 사용" button.
  Q_INVOKABLE void useSystemProvidedName();

 signals:
  void changed();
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
