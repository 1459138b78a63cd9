// Measures how often the real host gets in while peers that never prove
// anything try to hold the receiver:
//   admission-measurement [--attackers N] [--seconds S]
// A receiver (the application model on the real network stack, on loopback,
// on a fixed port, with the in-memory DNS-SD) trusts one host. N peers, from
// 127.0.0.2 on, start one after another a second apart; each holds an
// attempt open as long as the receiver lets it (see UnprovenHost) and
// connects again a second after it ends. From 127.0.0.1, the host tries a
// trusted resumption every 5 s from the fifth second on and leaves as soon
// as it is paired; its own address's limit admits it at most 4 times a
// minute. Prints every try, then a summary. Takes S seconds (300 by default).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "core/pairing/keychain_identity_store.h"
#include "core/pairing/keychain_service.h"
#include "core/pairing/trusted_peer_store.h"
#include "platform/failure.h"
#include "platform/in_memory_dns_sd.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "tools/host_sim/host_simulator.h"
#include "tools/host_sim/unproven_host.h"
#include "tools/number_argument.h"

namespace {

using namespace quorvex;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto tryInterval = 5s;
// Each try gives up before the next one starts.
constexpr auto tryPatience = 4500ms;
constexpr auto reconnectDelay = 1s;

struct Arguments {
  int attackers = 1;
  int seconds = 300;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::optional<int> value = tools::parseNumber<int>(argv[++i]);
    if (!value || *value < 0) return std::nullopt;
    if (argument == "--attackers" && *value <= 200) {
      arguments.attackers = *value;
    } else if (argument == "--seconds" && *value > 0) {
      arguments.seconds = *value;
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

void print(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << std::endl;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string format(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A TCP port nobody listens on now, for a receiver that keeps its port as a
// real one does.
std::uint16_t freePort() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin6_port);
}

// One attacking address: an attempt held open at a time, again and again.
class Attacker {
 public:
  Attacker(std::string address, std::uint16_t port, Clock::duration startAfter)
      : thread_([this, address = std::move(address), port, startAfter] { run(address, port, startAfter); }) {}
  ~Attacker() {
    stopping_ = true;
    thread_.join();
  }
  int admitted() const { return admitted_; }

 private:
  void run(const std::string& address, std::uint16_t port, Clock::duration startAfter) {
    const auto sleep = [this](Clock::duration duration) {
      const Clock::time_point until = Clock::now() + duration;
      while (!stopping_ && Clock::now() < until) std::this_thread::sleep_for(20ms);
    };
    sleep(startAfter);
    while (!stopping_) {
      {
        tools::UnprovenHost peer(address, "127.0.0.1", port);
        bool counted = false;
        while (!stopping_ && !peer.waitUntilEnded(100ms)) {
          if (!counted && peer.answered()) {
            counted = true;
            ++admitted_;
          }
        }
      }
      sleep(reconnectDelay);
    }
  }

  std::atomic<bool> stopping_{false};
  std::atomic<int> admitted_{0};
  std::thread thread_;
};

int run(const Arguments& arguments) {
  platform::IoContextPool pool{2};
  platform::WorkerPool workers{2};
  const auto dnsSd = platform::InMemoryDnsSd::create();
  const auto secrets = std::make_shared<platform::InMemorySecretStore>();
  const std::uint16_t port = freePort();

  // The receiver and the host already trust each other.
  const DeviceID hostID = DeviceID::random();
  const DeviceIdentity hostIdentity;
  const DeviceIdentity receiverIdentity = KeychainIdentityStore(*secrets).loadOrCreate();
  const Bytes hostKey(hostIdentity.signingPublicKey().begin(), hostIdentity.signingPublicKey().end());
  const Bytes receiverKey(receiverIdentity.signingPublicKey().begin(), receiverIdentity.signingPublicKey().end());
  TrustedPeerStore(*secrets, KeychainService::trustedPeersService()).verify(hostID, "Work Mac", hostKey, Date{1000});

  auto main = std::make_shared<platform::ThreadExecutor>("receiver.main");
  auto application = std::make_shared<platform::FixedApplicationServices>();
  application->name = "Living Room";
  auto environment = makeNetworkReceiverAppEnvironment(main, ReceiverNetworkServices{pool, workers, dnsSd, port},
                                                       std::make_shared<platform::InMemorySettingsStore>(), secrets,
                                                       application);
  std::shared_ptr<ReceiverAppModel> model;
  const DeviceID receiverID = main->sync([&] {
    model = ReceiverAppModel::create(std::move(environment));
    model->start();
    return model->receiverID();
  });
  while (main->sync([&] { return !model->hasAdvertiser(); })) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);

  const Clock::time_point start = Clock::now();
  std::vector<std::unique_ptr<Attacker>> attackers;
  for (int i = 0; i < arguments.attackers; ++i) {
    attackers.push_back(
        std::make_unique<Attacker>("127.0.0." + std::to_string(2 + i), port, std::chrono::seconds(i)));
  }

  int tries = 0;
  int admitted = 0;
  double longestTry = 0;
  double longestGap = 0;
  double lastAdmission = 0;
  for (Clock::time_point next = start + tryInterval; next <= start + std::chrono::seconds(arguments.seconds);
       next += tryInterval) {
    std::this_thread::sleep_until(next);
    ++tries;
    const double at = secondsSince(start);
    tools::HostSimulatorOptions options;
    options.hostID = hostID;
    options.hostName = "Work Mac";
    options.identity = hostIdentity;
    options.requiresTrustedResumption = true;
    options.trustedReceiverKeys = [receiverID, receiverKey](const DeviceID& id) -> std::optional<Bytes> {
      if (id == receiverID) return receiverKey;
      return std::nullopt;
    };
    std::string outcome;
    try {
      tools::HostSimulator host(options);
      host.connect("127.0.0.1", port);
      host.pair([](const std::string&) { return std::optional<std::string>(); }, tryPatience);
      const double took = secondsSince(start) - at;
      ++admitted;
      longestTry = std::max(longestTry, took);
      longestGap = std::max(longestGap, at - lastAdmission);
      lastAdmission = at;
      outcome = "admitted in " + format(took * 1000) + " ms";
      host.close("");
    } catch (const std::exception& error) {
      outcome = std::string("not admitted (") + error.what() + ")";
    }
    print("t=" + format(at) + " s: " + outcome);
  }
  longestGap = std::max(longestGap, secondsSince(start) - lastAdmission);

  int attackerAdmissions = 0;
  for (const auto& attacker : attackers) attackerAdmissions += attacker->admitted();
  attackers.clear();
  main->sync([&] {
    model->stop();
    model.reset();
  });
  print("attacking addresses: " + std::to_string(arguments.attackers) + "; real host admitted " +
        std::to_string(admitted) + " of " + std::to_string(tries) + " tries; longest time between admissions " +
        format(longestGap) + " s; slowest admitted try " + format(longestTry * 1000) + " ms; attackers' attempts admitted " +
        std::to_string(attackerAdmissions));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = parseArguments(argc, argv);
  if (!arguments) {
    std::cerr << "usage: admission-measurement [--attackers N] [--seconds S]\n";
    return 2;
  }
  try {
    return run(*arguments);
  } catch (const std::exception& error) {
    std::cerr << "admission-measurement: " << error.what() << "\n";
    return 1;
  }
}
