// The setup screen's choice of how hosts may reach this receiver — a header
// with a status badge, one tile per offered policy and a line explaining the
// current choice — and the switch that offers this computer's input to the
// host. A tile's action asks the model to switch; the model decides.
#pragma once

#include <string_view>
#include <vector>

#include "transport/connection_policy.h"

namespace quorvex {

struct ConnectionPolicyCardInput {
  bool hasSelectedConnectionPolicy = false;
  ConnectionPolicy connectionPolicy = ConnectionPolicy::automatic;
};

std::string_view connectionPolicyShortTitle(ConnectionPolicy policy);
std::string_view connectionPolicyFootnote(ConnectionPolicy policy);
std::string_view connectionPolicyTileSymbol(ConnectionPolicy policy);

struct ReceiverConnectionTile {
  ConnectionPolicy policy;
  bool isSelected = false;

  std::string_view symbol() const { return connectionPolicyTileSymbol(policy); }
  std::string_view shortTitle() const { return connectionPolicyShortTitle(policy); }
  std::string_view accessibilityTitle() const { return title(policy); }
  std::string_view accessibilityValue() const { return isSelected ? "선택됨" : "선택 안 됨"; }

  friend bool operator==(const ReceiverConnectionTile&, const ReceiverConnectionTile&) = default;
};

// The adaptive grid: as many columns of at least 80 pt, 10 pt apart, as the
// width holds (at least one), each at most 112 pt wide.
struct ConnectionPolicyGrid {
  static constexpr double minimumColumnWidth = 80;
  static constexpr double maximumColumnWidth = 112;
  static constexpr double spacing = 10;

  int columns = 1;
  double columnWidth = 0;

  static ConnectionPolicyGrid forWidth(double width);

  friend bool operator==(const ConnectionPolicyGrid&, const ConnectionPolicyGrid&) = default;
};

struct ConnectionPolicyCard {
  static constexpr std::string_view headerTitle = "연결 방식";
  static constexpr std::string_view headerSymbol = "point.3.connected.trianglepath.dotted";
  static constexpr std::string_view headerIdentifier = "receiver.setup.connection-policy.title";
  static constexpr std::string_view requiredBadge = "필수 선택";
  static constexpr std::string_view unchosenFootnote = "선택하기 전에는 연결 포트를 열지 않습니다.";
  static constexpr std::string_view selectedSymbol = "checkmark.circle.fill";

  std::string_view badgeText;
  std::string_view badgeColor;
  std::vector<ReceiverConnectionTile> tiles;
  std::string_view footnote;
  std::string_view footnoteSymbol;

  static ConnectionPolicyCard of(const ConnectionPolicyCardInput& input);
};

struct InputCaptureSwitch {
  static constexpr std::string_view symbol = "keyboard";
  static constexpr std::string_view title = "터치 · 키보드";
  static constexpr std::string_view subtitle = "이 기기로 Mac 입력";
  static constexpr std::string_view accessibilityLabel = "이 기기의 터치, 키보드 및 트랙패드 입력 사용";
};

}  // namespace quorvex
