// label: app-model
// The receivers' command line, the note a front-end adds when another
// program holds the listener's port, and the text of a failed start.
#include "Lumetra_Receiver/app_model/receiver_command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "Lumetra_Receiver/app_model/receiver_startup_problem.h"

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
      {{"--port", "51350", "--bogus"}, "unknown option \"--bogus\""},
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


// --help and --version win over everything else on the line, Qt's options
// and mistakes included, so that they answer wherever they are typed.
TEST(ReceiverCommandLineInformation, HelpOrVersionWhateverElseIsGiven) {
  using Information = ReceiverCommandLine::Information;
  const struct {
    std::vector<std::string> arguments;
    std::optional<Information> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{"--port", "51350"}, std::nullopt},
      {{"--version"}, Information::version},
      {{"--help"}, Information::help},
      {{"--version", "--help"}, Information::help},
      {{"-platform", "offscreen", "--port", "0", "--version"}, Information::version},
      {{"--bogus", "--help"}, Information::help},
      {{"--versions"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReceiverCommandLine::informationRequested(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
  }
}

TEST(ReceiverCommandLineInformation, VersionIsTheSupportCardsAndHelpNamesEveryOption) {
  EXPECT_TRUE(std::regex_match(receiverVersion().begin(), receiverVersion().end(), std::regex(R"(\d+\.\d+\.\d+)")))
      << receiverVersion();
  const std::string build = receiverBuild().empty() ? "—" : std::string(receiverBuild());
  EXPECT_EQ(ReceiverCommandLine::versionText("lumetra-receiver"),
            "lumetra-receiver " + std::string(receiverVersion()) + " (" + build + ")\n");
  EXPECT_EQ(ReceiverCommandLine::helpText("lumetra-receiver-headless"),
            "usage: lumetra-receiver-headless [--port N] [--version] [--help]\n\n"
            "  --port N    listen for hosts on TCP port N (1…65535) instead of 51349\n"
            "  --version   print the version and the commit it was built from\n"
            "  --help      print this help\n");
}

// The terminal prints what the window shows, line by line; without a home
// there is no folder line.
TEST(ReceiverStartupProblemText, TitleThenFolderCauseRemedyAndWhatToDoNext) {
  const ReceiverStartupProblem problem{"/home/u/.config/lumetra", "원인 문장.", "chmod 700 '/home/u/.config/lumetra'"};
  EXPECT_EQ(problem.text(),
            "Lumetra를 시작할 수 없습니다\n"
            "폴더: /home/u/.config/lumetra\n"
            "원인: 원인 문장.\n"
            "해결: chmod 700 '/home/u/.config/lumetra'\n"
            "고친 뒤 Lumetra를 다시 여세요.\n");
  const ReceiverStartupProblem noHome =
      ReceiverStartupProblem::of(platform::PrivateFilesError{platform::PrivateFilesError::Kind::noHomeDirectory, {}});
  EXPECT_EQ(noHome.folder, "");
  EXPECT_EQ(noHome.text().find("폴더:"), std::string::npos);
  EXPECT_EQ(noHome.text().rfind("Lumetra를 시작할 수 없습니다\n원인: 홈 디렉터리를 찾을 수 없어", 0), 0u) << noHome.text();
}

}  // namespace
}  // namespace quorvex
