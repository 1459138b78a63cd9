// The setup screen's advanced section: the addresses at which a host reaches
// this receiver directly, and the hosts it trusts with their fingerprints.
// Its buttons only raise the root view's confirmations; the model deletes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/connection_policy.h"

namespace quorvex {

// The port of the receiver's advertised listener, unless it was started on
// another one.
inline constexpr std::uint16_t directConnectionPort = 51349;

// "a.b.c.d:51349", and "[addr]:51349" for an IPv6 address (zone included), so
// that what the user copies is an endpoint tools accept as written.
std::string directAddressEndpoint(std::string_view address, std::uint16_t port = directConnectionPort);

struct TrustedHostSummary {
  std::string deviceID;
  std::string displayName;
  std::string fingerprint;
};

struct TrustedHostsSectionInput {
  ConnectionPolicy connectionPolicy = ConnectionPolicy::automatic;
  std::vector<std::string> localNetworkAddresses;
  std::vector<TrustedHostSummary> trustedHosts;
  std::uint16_t port = directConnectionPort;
  // The store's text when the trusted hosts could not be read.
  std::optional<std::string> readError;
};

struct TrustedHostRow {
  static constexpr std::string_view symbol = "desktopcomputer";
  static constexpr std::string_view removeSymbol = "trash";

  std::string deviceID;
  std::string displayName;
  std::string fingerprint;
  std::string removeAccessibilityLabel;

  friend bool operator==(const TrustedHostRow&, const TrustedHostRow&) = default;
};

struct TrustedHostsSection {
  static constexpr std::string_view label = "고급 설정";
  static constexpr std::string_view labelSymbol = "gearshape";
  static constexpr std::string_view addressesTitle = "직접 연결 주소";
  static constexpr std::string_view addressesSymbol = "network";
  static constexpr std::string_view emptyTitle = "저장된 신뢰 호스트 없음";
  static constexpr std::string_view readErrorTitle = "신뢰 호스트 목록을 읽을 수 없습니다";
  static constexpr std::string_view readErrorSymbol = "exclamationmark.circle.fill";
  static constexpr std::string_view emptySymbol = "person.crop.circle.badge.checkmark";
  static constexpr std::string_view hostsTitle = "신뢰 호스트";
  static constexpr std::string_view resetTitle = "신뢰 기록 모두 지우기";
  static constexpr std::string_view resetSymbol = "trash";

  // Absent over USB only, where no network address reaches the receiver.
  bool showsAddresses = false;
  // One endpoint per line, in the model's order.
  std::string addressText;
  std::vector<TrustedHostRow> rows;
  // Shown instead of the empty list's title when the list could not be read:
  // hosts may still be trusted, and only a reset of all trust clears them.
  std::optional<std::string> readErrorText;
  bool showsEmptyTitle = true;
  bool showsReset = false;

  static TrustedHostsSection of(const TrustedHostsSectionInput& input);
};

}  // namespace quorvex
