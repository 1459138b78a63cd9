// The information and support card as QML sees it: the deployment's download
// page and the application's version and build in (each may be missing), the
// shown links, the version text and the card's texts out.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace quorvex {

class ReceiverSupportCardBinding : public QObject {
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
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString caption READ caption CONSTANT)
  Q_PROPERTY(QString linkHint READ linkHint CONSTANT)
  Q_PROPERTY(qreal linkSpacing READ linkSpacing CONSTANT)

 public:
  explicit ReceiverSupportCardBinding(QObject* parent = nullptr);

  QString downloadPageAddress() const { return downloadPageAddress_; }
  void setDownloadPageAddress(const QString& address);
  QVariant shortVersion() const { return shortVersion_; }
  void setShortVersion(const QVariant& version);
  QVariant buildNumber() const { return buildNumber_; }
  void setBuildNumber(const QVariant& build);
  QVariantList links() const;
  QString versionText() const;
  QString versionAccessibilityName() const;
  QString title() const;
  QString caption() const;
  QString linkHint() const;
  qreal linkSpacing() const;

  // Whether the row layout fits, given its buttons' ideal widths.
  Q_INVOKABLE bool linksFitInRow(const QVariantList& rowButtonWidths, qreal availableWidth) const;

 signals:
  void changed();

 private:
  QString downloadPageAddress_;
  QVariant shortVersion_;
  QVariant buildNumber_;
};

}  // namespace quorvex
