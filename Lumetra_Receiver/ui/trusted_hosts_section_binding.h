// The trusted-hosts section as QML sees it: the model's policy, addresses
// and trusted hosts in, the address text and one row per host out.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "Lumetra_Receiver/ui/screen_binding.h"
#include "Lumetra_Receiver/ui/trusted_hosts_section.h"

namespace quorvex {

class TrustedHostsSectionBinding : public RecomputedScreenBinding {
  Q_OBJECT
  Q_PROPERTY(QString connectionPolicy MEMBER connectionPolicy_ NOTIFY inputChanged)
  Q_PROPERTY(QStringList localNetworkAddresses MEMBER localNetworkAddresses_ NOTIFY inputChanged)
  // Where the advertiser listens; out-of-range values are clamped.
  Q_PROPERTY(int port MEMBER port_ NOTIFY inputChanged)
  // Maps with deviceID, displayName and fingerprint, as the model adapter
  // lists them.
  Q_PROPERTY(QVariantList trustedHosts MEMBER trustedHosts_ NOTIFY inputChanged)
  // The store's text when the list could not be read; empty otherwise.
  Q_PROPERTY(QString trustedHostsReadError MEMBER trustedHostsReadError_ NOTIFY inputChanged)
  Q_PROPERTY(bool showsAddresses READ showsAddresses NOTIFY changed)
  Q_PROPERTY(QString addressText READ addressText NOTIFY changed)
  // deviceID, displayName, fingerprint, removeAccessibilityLabel.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString readErrorText READ readErrorText NOTIFY changed)
  Q_PROPERTY(bool showsEmptyTitle READ showsEmptyTitle NOTIFY changed)
  Q_PROPERTY(bool showsReset READ showsReset NOTIFY changed)
  // label, labelSymbol, addressesTitle, addressesSymbol, emptyTitle,
  // emptySymbol, readErrorTitle, readErrorSymbol, hostsTitle, resetTitle,
  // resetSymbol, rowSymbol, removeSymbol.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  explicit TrustedHostsSectionBinding(QObject* parent = nullptr);

  bool showsAddresses() const { return showsAddresses_; }
  QString addressText() const { return addressText_; }
  QVariantList rows() const { return rows_; }
  QString readErrorText() const { return readErrorText_; }
  bool showsEmptyTitle() const { return showsEmptyTitle_; }
  bool showsReset() const { return showsReset_; }
  QVariantMap texts() const;

 private:
  void recompute() override;

  QString connectionPolicy_;
  QStringList localNetworkAddresses_;
  int port_ = directConnectionPort;
  QVariantList trustedHosts_;
  QString trustedHostsReadError_;
  bool showsAddresses_ = false;
  QString addressText_;
  QVariantList rows_;
  QString readErrorText_;
  bool showsEmptyTitle_ = true;
  bool showsReset_ = false;
};

}  // namespace quorvex
