// The audio-only screen as QML sees it: the model's few values in, texts,
// the role symbol and its colour out.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace quorvex {

class AudioOnlyScreenBinding : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString receiverName MEMBER receiverName_ NOTIFY inputChanged)
  Q_PROPERTY(QString sessionRoleTitle MEMBER sessionRoleTitle_ NOTIFY inputChanged)
  // The raw bits of the model's ready session roles.
  Q_PROPERTY(int readySessionRoles MEMBER readySessionRoles_ NOTIFY inputChanged)
  Q_PROPERTY(QString roleSymbol READ roleSymbol NOTIFY inputChanged)
  Q_PROPERTY(QString roleColor READ roleColor NOTIFY inputChanged)
  // title, heroSymbol, idleMachineryText, idleMachinerySymbol, disconnectTitle.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  using QObject::QObject;

  QString roleSymbol() const;
  QString roleColor() const;
  QVariantMap texts() const;

 signals:
  void inputChanged();

 private:
  QString receiverName_;
  QString sessionRoleTitle_;
  int readySessionRoles_ = 0;
};

}  // namespace quorvex
