// Plays a host against a running receiver:
//   host-sim <receiver-host> [port] [--frames N] [--impair SEED]
// Pairs (the code shown on the receiver is typed here; a receiver that
// trusts this run's identity would resume without one, but identities are
// fresh on every run), asks for a device session, streams a moving test
// pattern with cursor moves, measures the receiver's clock, answers window
// transfers as moved, and prints every message the receiver sends.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/failure.h"
#include "tools/host_sim/host_simulator.h"
#include "tools/host_sim/test_pattern_source.h"
#include "tools/number_argument.h"

// libx265 keeps allocations of its own until the process ends; sanitized
// builds should not call that a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

namespace {

using namespace quorvex;
using namespace quorvex::tools;
using namespace std::chrono_literals;

constexpr int defaultFrameCount = 600;
constexpr int patternWidth = 640;
constexpr int patternHeight = 360;

void print(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << std::endl;
}

void describe(const ControlMessage& message) {
  if (const auto* notice = std::get_if<ControlMessage::Disconnect>(&message.kind)) {
    print("receiver says: disconnect (" + notice->reason + ")");
  } else {
    print("receiver says: " + std::string(message.kindName()));
  }
}

struct Arguments {
  std::string host;
  std::uint16_t port = HostSimulator::defaultReceiverPort;
  int frames = defaultFrameCount;
  std::optional<std::uint64_t> impairmentSeed;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Arguments arguments;
  arguments.host = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--frames" && hasValue) {
      const auto frames = tools::parseNumber<int>(argv[++i]);
      if (!frames || *frames < 1) return std::nullopt;
      arguments.frames = *frames;
    } else if (argument == "--impair" && hasValue) {
      arguments.impairmentSeed = tools::parseNumber<std::uint64_t>(argv[++i]);
      if (!arguments.impairmentSeed) return std::nullopt;
    } else if (i == 2) {
      const auto port = tools::parseNumber<std::uint16_t>(argument);
      if (!port || *port == 0) return std::nullopt;
      arguments.port = *port;
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

int drive(HostSimulator& host, const Arguments& arguments);

int run(const Arguments& arguments) {
  HostSimulatorOptions options;
  options.windowTransferOutcome = WindowTransferOutcome::moved;
  options.onMessage = describe;
  if (arguments.impairmentSeed) options.impairment = DatagramImpairment{0.01, 8, *arguments.impairmentSeed};
  HostSimulator host(std::move(options));
  try {
    return drive(host, arguments);
  } catch (const Failure<HostSimulatorError>& failure) {
    const std::optional<std::string> reason = host.inbox().snapshot().terminationReason;
    std::cerr << "host-sim: " << failure.what() << (reason ? " (" + *reason + ")" : std::string()) << "\n";
    return 1;
  }
}

int drive(HostSimulator& host, const Arguments& arguments) {
  host.connect(arguments.host, arguments.port);
  const PairedPeer peer = host.pair(
      [](const std::string& receiverName) -> std::optional<std::string> {
        std::cout << "code shown on " << (receiverName.empty() ? "the receiver" : receiverName) << ": "
                  << std::flush;
        std::string typed;
        if (!std::getline(std::cin, typed)) return std::nullopt;
        return typed;
      },
      std::chrono::minutes(5));
  print("paired with " + peer.name);

  // The codec follows the receiver's descriptor: HEVC when it decodes it.
  const HostStream stream = host.beginStream(
      HostStreamStart{patternWidth, patternHeight, std::nullopt, 8'000'000, false, DeviceSessionRoles::display}, 10s);
  TestPatternSource pattern(stream.configuration.codec, patternWidth, patternHeight);
  if (pattern.codec() != stream.configuration.codec) {
    std::cerr << "host-sim: no encoder for the configured codec\n";
    return 1;
  }
  const DisplayMode& mode = stream.configuration.displayMode;
  print("streaming " + std::to_string(mode.pixelWidth) + "x" + std::to_string(mode.pixelHeight) + " at " +
        std::to_string(mode.refreshRate) + " Hz with " + std::string(pattern.encoderName()) +
        (stream.cursorPort ? ", cursor on port " + std::to_string(*stream.cursorPort) : ", no cursor channel"));

  print(host.runClockSync(5s) ? "clock synchronized" : "clock not synchronized");
  if (const auto update = host.clockUpdate()) {
    print("receiver clock offset " + std::to_string(update->estimate.offsetNanoseconds) + " ns, round trip " +
          std::to_string(update->estimate.roundTripNanoseconds) + " ns");
  }

  // The cursor circles the picture's centre once every four seconds.
  constexpr int framesPerBatch = 15;
  for (int sent = 0; sent < arguments.frames; sent += framesPerBatch) {
    host.streamFrames(pattern, std::min(framesPerBatch, arguments.frames - sent));
    const double angle = 2 * M_PI * sent / 240.0;
    host.sendCursor(static_cast<float>(patternWidth / 2.0 + patternWidth / 4.0 * std::cos(angle)),
                    static_cast<float>(patternHeight / 2.0 + patternHeight / 4.0 * std::sin(angle)));
    if (host.inbox().snapshot().terminationReason) break;
  }
  if (const auto counts = host.videoImpairmentCounts()) {
    print("video relay: " + std::to_string(counts->received) + " in, " + std::to_string(counts->dropped) +
          " dropped, " + std::to_string(counts->forwarded) + " forwarded");
  }
  if (const auto reason = host.inbox().snapshot().terminationReason) {
    print("ended: " + *reason);
    return 1;
  }
  host.close("host-sim을 마칩니다.");
  host.inbox().waitFor([](const HostInboxContents& contents) { return contents.terminationReason.has_value(); }, 2s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = parseArguments(argc, argv);
  if (!arguments) {
    std::cerr << "usage: host-sim <receiver-host> [port] [--frames N] [--impair SEED]\n";
    return 2;
  }
  try {
    return run(*arguments);
  } catch (const std::exception& error) {
    std::cerr << "host-sim: " << error.what() << "\n";
    return 1;
  }
}
