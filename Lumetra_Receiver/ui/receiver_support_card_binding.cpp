// Turns the support card's configuration into what its QML shows.
#include "Lumetra_Receiver/ui/receiver_support_card_binding.h"

#include <QVariantMap>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra_Receiver/ui/qt_text.h"
#include "Lumetra_Receiver/ui/receiver_support_card.h"

namespace quorvex {

namespace {

std::optional<std::string> text(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

QString kindName(ReceiverSupportLinkKind kind) {
  switch (kind) {
    case ReceiverSupportLinkKind::download:
      return QStringLiteral("download");
    case ReceiverSupportLinkKind::privacy:
      return QStringLiteral("privacy");
    case ReceiverSupportLinkKind::support:
      break;
  }
  return QStringLiteral("support");
}

}  // namespace

ReceiverSupportCardBinding::ReceiverSupportCardBinding(QObject* parent) : QObject(parent) {}

void ReceiverSupportCardBinding::setDownloadPageAddress(const QString& address) {
  if (address == downloadPageAddress_) return;
  downloadPageAddress_ = address;
  emit changed();
}

void ReceiverSupportCardBinding::setShortVersion(const QVariant& version) {
  if (version == shortVersion_) return;
  shortVersion_ = version;
  emit changed();
}

void ReceiverSupportCardBinding::setBuildNumber(const QVariant& build) {
  if (build == buildNumber_) return;
  buildNumber_ = build;
  emit changed();
}

QVariantList ReceiverSupportCardBinding::links() const {
  QVariantList links;
  for (const ReceiverSupportLink& link :
       ReceiverSupportCard::links(ReceiverSupportCard::addresses(downloadPageAddress_.toStdString()))) {
    links.append(QVariantMap{
        {"kind", kindName(link.kind)},
        {"address", QString::fromStdString(link.address)},
        {"symbolName", qtText(link.symbolName)},
        {"rowTitle", qtText(link.rowTitle)},
        {"columnTitle", qtText(link.columnTitle)},
    });
  }
  return links;
}

QString ReceiverSupportCardBinding::versionText() const {
  return QString::fromStdString(ReceiverSupportCard::versionText(text(shortVersion_), text(buildNumber_)));
}

QString ReceiverSupportCardBinding::versionAccessibilityName() const {
  return QString::fromStdString(ReceiverSupportCard::versionAccessibilityLabel(
      ReceiverSupportCard::versionText(text(shortVersion_), text(buildNumber_))));
}

QString ReceiverSupportCardBinding::title() const { return qtText(ReceiverSupportCard::title); }

QString ReceiverSupportCardBinding::caption() const { return qtText(ReceiverSupportCard::caption); }

QString ReceiverSupportCardBinding::linkHint() const { return qtText(ReceiverSupportCard::linkHint); }

qreal ReceiverSupportCardBinding::linkSpacing() const { return ReceiverSupportCard::linkSpacing; }

bool ReceiverSupportCardBinding::linksFitInRow(const QVariantList& rowButtonWidths, qreal availableWidth) const {
  std::vector<double> widths;
  for (const QVariant& width : rowButtonWidths) widths.push_back(width.toDouble());
  return ReceiverSupportCard::linksFitInRow(widths, availableWidth);
}

}  // namespace quorvex
