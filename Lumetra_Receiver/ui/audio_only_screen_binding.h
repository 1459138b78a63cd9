// The audio-only screen as QML sees it: the model's few values in, texts,
// the role symbol and its colour out.
#pragma once

#include <QString>
#include <QVariantMap>

#include "Lumetra_Receiver/ui/screen_binding.h"

namespace quorvex {

class AudioOnlyScreenBinding : public ScreenBinding {
  Q_OBJECT
  Q_PROPERTY(QString receiverName MEMBER receiverName_ NOTIFY changed)
  Q_PROPERTY(QString sessionRoleTitle MEMBER sessionRoleTitle_ NOTIFY changed)
  // The raw bits of the model's ready session roles.
  Q_PROPERTY(int readySessionRoles MEMBER readySessionRoles_ NOTIFY changed)
  Q_PROPERTY(QString roleSymbol READ roleSymbol NOTIFY changed)
  Q_PROPERTY(QString roleColor READ roleColor NOTIFY changed)
  // title, heroSymbol, idleMachineryText, idleMachinerySymbol, disconnectTitle.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  using ScreenBinding::ScreenBinding;

  QString roleSymbol() const;
  QString roleColor() const;
  QVariantMap texts() const;

 private:
  QString receiverName_;
  QString sessionRoleTitle_;
  int readySessionRoles_ = 0;
};

}  // namespace quorvex
