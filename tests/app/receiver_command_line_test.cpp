// label: app-model
// The receivers' command line and the note a front-end adds when another
// program holds the listener's port.
#include "Lumetra_Receiver/app_model/receiver_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_network.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

TEST(ReceiverCommandLineParsing, PortOrWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::variant<std::uint16_t, std::string> expected;
  };
  const Case cases[] = {
      {{}, std::uint16_t{51349}},
      {{"--port", "51350"}, std::uint16_t{51350}},
      {{"--port", "1"}, std::uint16_t{1}},
      {{"--port", "65535"}, std::uint16_t{65535}},
      {{"--port", "0"}, "--port wants 1…65535, not \"0\""},
      {{"--port", "65536"}, "--port wants 1…65535, not \"65536\""},
      {{"--port", "51350x"}, "--port wants 1…65535, not \"51350x\""},
      {{"--port", "-1"}, "--port wants 1…65535, not \"-1\""},
      {{"--port"}, "--port wants a number"},
      {{"--port", "1", "--port", "2"}, "--port given twice"},
      {{"--headless"}, "unknown option \"--headless\""},
  };
  for (const Case& c : cases) {
    const auto parsed = ReceiverCommandLine::parse(c.arguments);
    if (const auto* port = std::get_if<std::uint16_t>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<ReceiverCommandLine>(parsed)) << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<ReceiverCommandLine>(parsed).port, *port);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_EQ(std::get<std::string>(parsed), std::get<std::string>(c.expected));
    }
  }
}

// Only the final (or not retried) failure of a taken port gets the note, and
// the note names the port the receiver was started on and the option.
TEST(ReceiverPortInUseNote, NamesThePortAndTheOption) {
  const std::string note =
      "TCP 포트(51350)는 이미 다른 프로그램이 쓰고 있습니다(다른 수신기일 수 있습니다). 그 프로그램을 끝내거나, "
      "--port N으로 다른 포트를 골라 시작하세요(호스트는 그 포트로 직접 연결합니다).";
  EXPECT_EQ(portInUseNote("검색 서비스 오류: Address already in use · 앱을 다시 열거나 연결 방식을 다시 선택하세요.", 51350),
            note);
  EXPECT_EQ(portInUseNote("검색 서비스 오류: Address already in use", 51350), note);
  EXPECT_EQ(portInUseNote("검색 서비스 오류: Daemon not running · 앱을 다시 열거나 연결 방식을 다시 선택하세요.", 51350),
            std::nullopt);
  EXPECT_EQ(portInUseNote("검색 포트를 다시 준비하는 중입니다 · 3/5", 51350), std::nullopt);
  EXPECT_EQ(portInUseNote("Address already in use", 51350), std::nullopt);
}

}  // namespace
}  // namespace quorvex
