// label: shell-ui
// The window of a receiver that hosts cannot find through DNS-SD, on the real
// network stack with a responder that is not running: while its listener
// holds the port the status card says hosts may come directly and shows the
// addresses with that port; when another program holds the port it names the
// port and --port, and shows no address at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "Lumetra_Receiver/shell/qt_main_executor.h"
#include "Lumetra_Receiver/shell/receiver_shell.h"
#include "platform/in_memory_dns_sd.h"
#include "platform/worker_pool.h"
#include "tests/shell/fake_suspension_source.h"
#include "tests/shell/qt_event_loop.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// A TCP socket bound on every address of this machine: listening, it holds
// the port as another program would; closed, it only found a free one.
class PortHolder {
 public:
  PortHolder() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~PortHolder() { release(); }
  void listen() { ::listen(socket_, 1); }
  void release() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

class ReceiverShellWithoutDiscovery : public ::testing::Test {
 protected:
  ReceiverShellWithoutDiscovery() { test::guiApplication(); }
  ~ReceiverShellWithoutDiscovery() override {
    shell.reset();
    model.reset();
  }

  void showOnPort(std::uint16_t port) {
    executor = std::make_shared<QtMainExecutor>();
    auto application = std::make_shared<platform::FixedApplicationServices>();
    application->name = "거실 수신기";
    dnsSd->setRunning(false);
    auto environment = makeNetworkReceiverAppEnvironment(
        executor, ReceiverNetworkServices{pool, workers, dnsSd, port},
        std::make_shared<platform::InMemorySettingsStore>(), std::make_shared<platform::InMemorySecretStore>(),
        application);
    // A documentation address, so that the picture is the same on every machine.
    environment.localNetworkAddresses = [] { return std::vector<std::string>{"192.0.2.10"}; };
    model = ReceiverAppModel::create(std::move(environment));
    shell = std::make_unique<ReceiverShell>(*executor, model, std::make_shared<FakeSuspensionSource>(), false, port);
    ASSERT_TRUE(shell->show());
  }

  // Once the five restarts are used up, whatever they led to.
  bool advertiserGaveUp() {
    return test::spinUntil(
        [&] { return model->statusMessage().rfind("검색 서비스 오류: ", 0) == 0; }, 60000);
  }

  QQuickItem* item(const char* objectName) {
    return shell->window()->findChild<QQuickItem*>(QString::fromUtf8(objectName));
  }
  QString text(const char* objectName) {
    QQuickItem* found = item(objectName);
    return found ? found->property("text").toString() : QStringLiteral("<missing>");
  }
  bool shown(const char* objectName) {
    QQuickItem* found = item(objectName);
    return found && found->isVisible();
  }
  // The advanced section, opened, lists the same addresses (or none).
  void openAdvancedSettings() {
    shell->rootView().setShowingAdvancedSettings(true);
    ASSERT_TRUE(test::spinUntil([&] { return item("advancedSettings.noHosts") != nullptr; }));
  }

  void screenshot(const QString& name) {
    test::spinUntil([] { return false; }, 300);  // the last change drawn
    const QImage image = shell->window()->grabWindow();
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(image.save(QStringLiteral("screenshots/") + name + QStringLiteral(".png")));
  }

  platform::IoContextPool pool{2};
  platform::WorkerPool workers{1};
  std::shared_ptr<platform::InMemoryDnsSd> dnsSd = platform::InMemoryDnsSd::create();
  std::shared_ptr<QtMainExecutor> executor;
  std::shared_ptr<ReceiverAppModel> model;
  std::unique_ptr<ReceiverShell> shell;
};

TEST_F(ReceiverShellWithoutDiscovery, SaysHostsCanConnectDirectlyToTheAddressesShown) {
  PortHolder free;
  free.release();
  showOnPort(free.port());
  ASSERT_TRUE(advertiserGaveUp()) << model->statusMessage();
  const std::string endpoint = "192.0.2.10:" + std::to_string(free.port());

  // The status exactly as the model has it, and the notice beside it.
  EXPECT_EQ(model->statusMessage(),
            "검색 서비스 오류: Daemon not running · 앱을 다시 열거나 연결 방식을 다시 선택하세요.");
  EXPECT_EQ(text("receiver.setup.status.message"), QString::fromStdString(model->statusMessage()));
  EXPECT_EQ(text("receiver.setup.status.notice"),
            QStringLiteral("네트워크 검색이 꺼져 있어 호스트 Mac 목록에 이 기기가 보이지 않습니다. 호스트에서 아래 "
                           "주소와 포트로 직접 연결할 수 있습니다."));
  EXPECT_TRUE(shown("receiver.setup.status.addresses"));
  EXPECT_EQ(text("receiver.setup.status.addressesTitle"), QStringLiteral("직접 연결 주소"));
  EXPECT_EQ(text("receiver.setup.status.addresses").toStdString(), endpoint);
  screenshot(QStringLiteral("window-without-discovery"));

  openAdvancedSettings();
  EXPECT_TRUE(shown("advancedSettings.addresses"));
  EXPECT_EQ(text("advancedSettings.addresses").toStdString(), endpoint);
}

TEST_F(ReceiverShellWithoutDiscovery, NamesTheTakenPortAndShowsNoAddress) {
  PortHolder other;
  other.listen();
  showOnPort(other.port());
  ASSERT_TRUE(advertiserGaveUp()) << model->statusMessage();
  const QString port = QString::number(other.port());

  EXPECT_EQ(model->statusMessage(),
            "검색 서비스 오류: Address already in use · 앱을 다시 열거나 연결 방식을 다시 선택하세요.");
  EXPECT_EQ(text("receiver.setup.status.message"), QString::fromStdString(model->statusMessage()));
  EXPECT_EQ(text("receiver.setup.status.notice"),
            QStringLiteral("TCP 포트(") + port +
                QStringLiteral(")는 이미 다른 프로그램이 쓰고 있습니다(다른 수신기일 수 있습니다). 그 프로그램을 "
                               "끝내거나, --port N으로 다른 포트를 골라 시작하세요(호스트는 그 포트로 직접 "
                               "연결합니다). 그 프로그램을 끝낸 뒤 연결 방식을 다시 선택하면 다시 시도합니다."));
  EXPECT_FALSE(shown("receiver.setup.status.addresses"));
  EXPECT_FALSE(shown("receiver.setup.status.addressesTitle"));
  screenshot(QStringLiteral("window-port-in-use"));

  openAdvancedSettings();
  EXPECT_FALSE(shown("advancedSettings.addresses"));
  EXPECT_FALSE(shown("advancedSettings.addressesTitle"));
}

}  // namespace
}  // namespace quorvex
