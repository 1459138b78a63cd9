// Binds the trusted-hosts section's controller to QML.
#include "Lumetra_Receiver/ui/trusted_hosts_section_binding.h"

#include <algorithm>

#include "Lumetra_Receiver/ui/qt_text.h"
#include "Lumetra_Receiver/ui/trusted_hosts_section.h"
#include "transport/connection_policy.h"

namespace quorvex {

// Computes once so the properties hold an empty section's values before QML sets any input.
TrustedHostsSectionBinding::TrustedHostsSectionBinding(QObject* parent) : RecomputedScreenBinding(parent) {
  recompute();
}

QVariantMap TrustedHostsSectionBinding::texts() const {
  return {
      {"label", qtText(TrustedHostsSection::label)},
      {"labelSymbol", qtText(TrustedHostsSection::labelSymbol)},
      {"addressesTitle", qtText(TrustedHostsSection::addressesTitle)},
      {"addressesSymbol", qtText(TrustedHostsSection::addressesSymbol)},
      {"emptyTitle", qtText(TrustedHostsSection::emptyTitle)},
      {"emptySymbol", qtText(TrustedHostsSection::emptySymbol)},
      {"readErrorTitle", qtText(TrustedHostsSection::readErrorTitle)},
      {"readErrorSymbol", qtText(TrustedHostsSection::readErrorSymbol)},
      {"hostsTitle", qtText(TrustedHostsSection::hostsTitle)},
      {"resetTitle", qtText(TrustedHostsSection::resetTitle)},
      {"resetSymbol", qtText(TrustedHostsSection::resetSymbol)},
      {"rowSymbol", qtText(TrustedHostRow::symbol)},
      {"removeSymbol", qtText(TrustedHostRow::removeSymbol)},
  };
}

// Rebuilds the whole section from the QML-side inputs on each call and emits a single change.
void TrustedHostsSectionBinding::recompute() {
  TrustedHostsSectionInput input;
  // An unknown policy text hides nothing: only usbOnly hides the addresses.
  input.connectionPolicy =
      connectionPolicyFromRawValue(connectionPolicy_.toStdString()).value_or(ConnectionPolicy::automatic);
  for (const QString& address : localNetworkAddresses_) input.localNetworkAddresses.push_back(address.toStdString());
  // Keeps the port in range before the narrowing cast: 0 becomes 1 and 70000 becomes 65535 instead
  // of wrapping.
  input.port = static_cast<std::uint16_t>(std::clamp(port_, 1, 65535));
  for (const QVariant& host : trustedHosts_) {
    // A record missing a key, or an entry that is not a map, yields empty strings for the missing
    // fields.
    const QVariantMap record = host.toMap();
    input.trustedHosts.push_back({record.value(QStringLiteral("deviceID")).toString().toStdString(),
                                  record.value(QStringLiteral("displayName")).toString().toStdString(),
                                  record.value(QStringLiteral("fingerprint")).toString().toStdString()});
  }
  // An empty error text counts as no error, so readError stays unset and the empty title can show.
  if (!trustedHostsReadError_.isEmpty()) input.readError = trustedHostsReadError_.toStdString();
  const TrustedHostsSection section = TrustedHostsSection::of(input);
  showsAddresses_ = section.showsAddresses;
  addressText_ = qtText(section.addressText);
  // Cleared first because recompute may run more than once; without it, rows from an earlier pass
  // would remain.
  rows_.clear();
  for (const TrustedHostRow& row : section.rows) {
    rows_.append(QVariantMap{
        {"deviceID", qtText(row.deviceID)},
        {"displayName", qtText(row.displayName)},
        {"fingerprint", qtText(row.fingerprint)},
        {"removeAccessibilityLabel", qtText(row.removeAccessibilityLabel)},
    });
  }
  // No error maps to an empty QString, which QML can test as false.
  readErrorText_ = section.readErrorText ? qtText(*section.readErrorText) : QString();
  showsEmptyTitle_ = section.showsEmptyTitle;
  showsReset_ = section.showsReset;
  emit changed();
}

}  // namespace quorvex
