// The information and support card as QML sees it: the deployment's download
// page and the application's version and build in (each may be missing), the
// shown links, the version text and the card's texts out.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include "Lumetra_Receiver/ui/receiver_support_card.h"
#include "Lumetra_Receiver/ui/screen_binding.h"

namespace quorvex {

class ReceiverSupportCardBinding : public ScreenBinding {
  Q_OBJECT
  Q_PROPERTY(QString downloadPageAddress READ downloadPageAddress WRITE setDownloadPageAddress NOTIFY changed)
  // Text, or missing (undefined, or any value that is not text).
  Q_PROPERTY(QVariant shortVersion READ shortVersion WRITE setShortVersion NOTIFY changed)
  Q_PROPERTY(QVariant buildNumber READ buildNumber WRITE setBuildNumber NOTIFY changed)
  // One map per shown link, in order: kind, address, symbolName, rowTitle,
  // columnTitle.
  Q_PROPERTY(QVariantList links READ links NOTIFY changed)
  Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
  Q_PROPERTY(QString versionAccessibilityName READ versionAccessibilityName NOTIFY changed)
  Q_PROPERTY(qreal linkSpacing READ linkSpacing CONSTANT)

 public:
  using ScreenBinding::ScreenBinding;

  QString downloadPageAddress() const { return downloadPageAddress_; }
  void setDownloadPageAddress(const QString& address) { update(downloadPageAddress_, address); }
  QVariant shortVersion() const { return shortVersion_; }
  void setShortVersion(const QVariant& version) { update(shortVersion_, version); }
  QVariant buildNumber() const { return buildNumber_; }
  void setBuildNumber(const QVariant& build) { update(buildNumber_, build); }
  QVariantList links() const;
  QString versionText() const;
  QString versionAccessibilityName() const;
  qreal linkSpacing() const { return ReceiverSupportCard::linkSpacing; }

  QV_TEXT_PROPERTY(title, ReceiverSupportCard::title)
  QV_TEXT_PROPERTY(caption, ReceiverSupportCard::caption)
  QV_TEXT_PROPERTY(linkHint, ReceiverSupportCard::linkHint)

  // Whether the row layout fits, given its buttons' ideal widths.
  Q_INVOKABLE bool linksFitInRow(const QVariantList& rowButtonWidths, qreal availableWidth) const;

 private:
  QString downloadPageAddress_;
  QVariant shortVersion_;
  QVariant buildNumber_;
};

}  // namespace quorvex
