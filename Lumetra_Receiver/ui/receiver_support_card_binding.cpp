// Turns the support card's configuration into what its QML shows.
#include "Lumetra_Receiver/ui/receiver_support_card_binding.h"

#include <QVariantMap>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra_Receiver/ui/qt_text.h"

namespace quorvex {

namespace {

// Only a QVariant that holds a QString counts. Undefined, null, numbers and every other type
// become nullopt, so a build number of 34 passed as an int reads "—" rather than "34".
std::optional<std::string> text(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

// Download and privacy are named in the switch. Support, and any value outside the enum, fall
// through to "support".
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

// The addresses are derived and filtered again on every read, so the list always follows
// downloadPageAddress. Each map carries the keys the QML delegate reads.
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

// This builds the same text as versionText and then prefixes it, so the visible and spoken
// versions always agree.
QString ReceiverSupportCardBinding::versionAccessibilityName() const {
  return QString::fromStdString(ReceiverSupportCard::versionAccessibilityLabel(
      ReceiverSupportCard::versionText(text(shortVersion_), text(buildNumber_))));
}

bool ReceiverSupportCardBinding::linksFitInRow(const QVariantList& rowButtonWidths, qreal availableWidth) const {
  std::vector<double> widths;
  for (const QVariant& width : rowButtonWidths) widths.push_back(width.toDouble());
  return ReceiverSupportCard::linksFitInRow(widths, availableWidth);
}

}  // namespace quorvex
