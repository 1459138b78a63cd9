// The support card's links and version text.
#include "Lumetra_Receiver/ui/receiver_support_card.h"

#include <QString>
#include <QUrl>

namespace quorvex {

namespace {

// An address counts only when QUrl parses it in strict mode, its scheme is exactly "http" or
// "https", and it names a host. A relative path, a bare host name with no scheme, an empty string
// or a "mailto:" address all fail.
bool isWebAddress(const std::string& address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
         !url.host().isEmpty();
}

}  // namespace

// Trailing slashes are trimmed only for the two derived addresses, so the download entry keeps the
// text exactly as given. For example, "…/app/" gives privacy "…/app/privacy" and support
// "…/app#faq". An empty page gives "/privacy" and "#faq", and links() drops both.
ReceiverSupportAddresses ReceiverSupportCard::addresses(std::string_view downloadPage) {
  std::string base(downloadPage);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return {std::string(downloadPage), base + "/privacy", base + "#faq"};
}

std::vector<ReceiverSupportLink> ReceiverSupportCard::links(const ReceiverSupportAddresses& addresses) {
  const ReceiverSupportLink all[] = {
      {ReceiverSupportLinkKind::download, addresses.download, "macbook.and.ipad", "Mac 다운로드", "Mac 다운로드"},
      {ReceiverSupportLinkKind::privacy, addresses.privacy, "hand.raised.fill", "개인정보", "개인정보 처리방침"},
      {ReceiverSupportLinkKind::support, addresses.support, "questionmark.circle.fill", "고객지원", "고객지원"},
  };
  // Filtering keeps the fixed download, privacy, support order. The result may hold fewer than
  // three entries, or none.
  std::vector<ReceiverSupportLink> shown;
  for (const ReceiverSupportLink& link : all) {
    if (isWebAddress(link.address)) shown.push_back(link);
  }
  return shown;
}

// Example: widths 80, 90 and 100 with spacing 10 need 80 + 90 + 100 + 2 × 10 = 290. The row
// therefore fits at exactly 290, because the test is <=. An empty list needs 0.
bool ReceiverSupportCard::linksFitInRow(const std::vector<double>& rowButtonWidths, double availableWidth) {
  double needed = 0;
  for (double width : rowButtonWidths) needed += width;
  if (rowButtonWidths.size() > 1) needed += linkSpacing * static_cast<double>(rowButtonWidths.size() - 1);
  return needed <= availableWidth;
}

std::string ReceiverSupportCard::versionText(const std::optional<std::string>& shortVersion,
                                             const std::optional<std::string>& buildNumber) {
  // Each part falls back on its own. With short version "1.2" and no build number, the result is
  // "버전 1.2 (—)". A present but empty string stays empty; it is not replaced by "—".
  const std::string version = shortVersion ? *shortVersion : std::string(missingVersion);
  const std::string build = buildNumber ? *buildNumber : std::string(missingVersion);
  return "버전 " + version + " (" + build + ")";
}

}  // namespace quorvex
