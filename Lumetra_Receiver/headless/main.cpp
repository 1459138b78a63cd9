// The receiver without a screen: the application model on a main thread of
// its own, its status printed as it changes, the pairing code shown and the
// local approval asked for on this terminal.
//
//   lumetra-receiver-headless [--port N] [--version] [--help]
//
// Keys, each followed by Enter: y / n answer an approval request, c cancels a
// pairing attempt, d disconnects the host, r advertises again after the
// advertiser gave up (as choosing the connection method again does in the
// window), q quits (as do SIGINT and SIGTERM).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "Lumetra_Receiver/app_model/receiver_command_line.h"
#include "Lumetra_Receiver/app_model/receiver_startup_problem.h"
#include "platform/dns_sd.h"
#include "platform/failure.h"
#include "platform/secret_store.h"
#include "platform/serial_queue.h"
#include "platform/settings_store.h"
#include "transport/local_network_address_provider.h"

namespace {

using namespace quorvex;

volatile sig_atomic_t quitRequested = 0;
void requestQuit(int) { quitRequested = 1; }

void printStatus(const ReceiverAppModel& model, ReceiverAppProperty property, std::uint16_t port) {
  switch (property) {
    case ReceiverAppProperty::statusMessage:
      std::printf("[상태] %s\n", model.statusMessage().c_str());
      if (const auto note = portInUseNote(model.statusMessage(), port)) {
        std::printf("[안내] %s 그 프로그램을 끝낸 뒤 r과 Enter로 다시 시도합니다.\n", note->c_str());
      } else if (model.hasAdvertiser() && model.statusMessage().rfind("검색 서비스 오류: ", 0) == 0) {
        // Only the publication failed: the listener is still there.
        std::printf("[안내] 호스트는 [주소]의 주소로 직접 연결할 수 있습니다. r과 Enter로 검색 서비스를 다시 시도합니다.\n");
      }
      break;
    case ReceiverAppProperty::displayedCode:
      // The code belongs on this machine's own screen, which this terminal is.
      if (model.displayedCode()) std::printf("[인증 번호] %06d\n", model.displayedCode()->value());
      break;
    case ReceiverAppProperty::approvalPeerName:
      if (model.approvalPeerName()) std::printf("[승인] %s — 허용하려면 y, 거부하려면 n\n", model.approvalPeerName()->c_str());
      break;
    case ReceiverAppProperty::localNetworkAddresses:
      for (const std::string& address : model.localNetworkAddresses()) {
        std::printf("[주소] %s\n", addressEndpointText(address, port).c_str());
      }
      break;
    default:
      return;
  }
  std::fflush(stdout);
}

constexpr const char* keysHelp =
    "\nkeys, each followed by Enter: y / n answer an approval request, c cancels a pairing attempt,\n"
    "d disconnects the host, r advertises again after the advertiser gave up, q quits\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const auto information = ReceiverCommandLine::informationRequested(arguments)) {
    if (*information == ReceiverCommandLine::Information::help) {
      std::fputs((ReceiverCommandLine::helpText("lumetra-receiver-headless") + keysHelp).c_str(), stdout);
    } else {
      std::fputs(ReceiverCommandLine::versionText("lumetra-receiver-headless").c_str(), stdout);
    }
    return 0;
  }
  const auto parsed = ReceiverCommandLine::parse(arguments);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "lumetra-receiver-headless: %s\nusage: lumetra-receiver-headless %s\n", problem->c_str(),
                 ReceiverCommandLine::usage);
    return 2;
  }
  const std::uint16_t port = std::get<ReceiverCommandLine>(parsed).port;

  struct sigaction action {};
  action.sa_handler = requestQuit;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // Without a private home for the identity, the trust records and the
  // settings the receiver does not start: shared or foreign folders would
  // let other users plant a trusted host.
  std::shared_ptr<platform::JsonSettingsStore> settings;
  std::shared_ptr<platform::FileSecretStore> secrets;
  try {
    settings = std::make_shared<platform::JsonSettingsStore>();
    secrets = std::make_shared<platform::FileSecretStore>();
  } catch (const Failure<platform::PrivateFilesError>& failure) {
    // The same text as the window's.
    std::fprintf(stderr, "lumetra-receiver-headless: %s", ReceiverStartupProblem::of(failure.error()).text().c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumetra-receiver-headless: %s\n", error.what());
    return 1;
  }

  platform::IoContextPool pool(2);
  platform::WorkerPool workers(1);
  auto main = std::make_shared<platform::ThreadExecutor>("app.quorvex.receiver.main");
  std::shared_ptr<ReceiverAppModel> model;
  {
    auto environment = makeNetworkReceiverAppEnvironment(
        main, ReceiverNetworkServices{pool, workers, platform::makeAvahiDnsSd(), port}, std::move(settings),
        std::move(secrets), std::make_shared<platform::SystemApplicationServices>());
    main->sync([&] {
      model = ReceiverAppModel::create(std::move(environment));
      model->setObserver(
          [&model = *model, port](ReceiverAppProperty property) { printStatus(model, property, port); });
      std::printf("[수신기] %s (%s)\n", model->receiverName().c_str(), model->receiverID().rawValue.toString().c_str());
      // A status is printed as it changes: the one the receiver starts with
      // is printed here, unless starting told another.
      const std::string before = model->statusMessage();
      model->start();
      if (model->statusMessage() == before) printStatus(*model, ReceiverAppProperty::statusMessage, port);
    });
  }

  std::string line;
  while (!quitRequested) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 200) <= 0 || !(input.revents & (POLLIN | POLLHUP))) continue;
    if (!std::getline(std::cin, line)) {
      // No terminal any more: keep serving until a signal ends the process.
      while (!quitRequested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      break;
    }
    if (line == "q") break;
    main->post([&model, line] {
      if (line == "y") model->grantLocalApproval();
      if (line == "n") model->denyLocalApproval();
      if (line == "c") model->cancelPairingAttempt();
      if (line == "d") model->disconnectByUser();
      // The same policy again: the advertiser starts afresh with a new count.
      if (line == "r") model->selectConnectionPolicy(model->connectionPolicy());
    });
  }

  // Stop first, so a connected host hears why, and give the notice time to leave.
  main->sync([&] { model->stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(550));
  main->sync([&] { model.reset(); });
  return 0;
}
