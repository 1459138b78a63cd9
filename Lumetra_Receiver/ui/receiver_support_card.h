// The information and support card: links to the maker's download, privacy
// and help pages, and the application's version and build.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

enum class ReceiverSupportLinkKind { download, privacy, support };

struct ReceiverSupportLink {
  ReceiverSupportLinkKind kind;
  std::string address;
  std::string_view symbolName;
  std::string_view rowTitle;
  std::string_view columnTitle;

  friend bool operator==(const ReceiverSupportLink&, const ReceiverSupportLink&) = default;
};

// The three pages' addresses; they belong to the deployment.
struct ReceiverSupportAddresses {
  std::string download;
  std::string privacy;
  std::string support;
};

struct ReceiverSupportCard {
  static constexpr std::string_view title = "정보 및 지원";
  static constexpr std::string_view titleSymbolName = "info.circle.fill";
  static constexpr std::string_view titleIdentifier = "receiver.setup.support.title";
  static constexpr std::string_view caption =
      "Mac 프로그램 설치, 개인정보 처리방침과 문제 해결 도움말을 확인할 수 있습니다.";
  static constexpr std::string_view linkHint = "Safari에서 열기";
  static constexpr std::string_view missingVersion = "—";

  // The privacy page is a sub-path of the download page and the questions
  // section a fragment of it.
  static ReceiverSupportAddresses addresses(std::string_view downloadPage);
  // The entries in their fixed order, leaving out each one whose address is
  // not an absolute http or https URL with a host.
  static std::vector<ReceiverSupportLink> links(const ReceiverSupportAddresses& addresses);
  static constexpr double linkSpacing = 10;
  // The row layout is shown when its buttons fit side by side at their ideal
  // widths; otherwise the column layout, whatever its own width.
  static bool linksFitInRow(const std::vector<double>& rowButtonWidths, double availableWidth);
  // "버전 1.2 (34)"; each part that is missing reads "—".
  static std::string versionText(const std::optional<std::string>& shortVersion,
                                 const std::optional<std::string>& buildNumber);
  static std::string versionAccessibilityLabel(const std::string& versionText) { return "앱 " + versionText; }
};

}  // namespace quorvex
