/*
 * Runs a scripted pairing peer on its own thread. It connects over TCP from a chosen local IPv4
 * address, plays the host's opening moves and then mostly waits out fixed deadlines. The thread
 * and the public waiters share socket_, answered_, ended_ and stopping_ under one mutex, and a
 * condition variable wakes the waiters after each change. FrameStream frames the outgoing control
 * messages and feeds incoming bytes through a ControlFrameReader, always with no session cipher.
 * The destructor sets stopping_ and shuts the socket down so that a blocked read returns, then
 * joins the thread.
 */
#include "tools/host_sim/unproven_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "core/pairing/pairing_context.h"
#include "transport/control_frame.h"

namespace quorvex::tools {
namespace {

// Long enough apart that each keeps the attempt past the receiver's 30-s
// code timer, which every showing of the code starts again.
constexpr auto declineAfter = std::chrono::seconds(25);
constexpr auto wrongCodeAfter = std::chrono::seconds(50);
// Each poll waits at most this long, so stop and the deadline are checked about every 50 ms.
constexpr auto pollStep = std::chrono::milliseconds(50);

// For the source address, port 0 lets the kernel pick the local port while bind still fixes the
// address. The result is empty for text that inet_pton does not accept as IPv4.
std::optional<sockaddr_in> ipv4(const std::string& address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1) return std::nullopt;
  return result;
}

// What the peer's side of the stream needs: whole frames out, messages in.
class FrameStream {
 public:
  explicit FrameStream(int socket) : socket_(socket) {}

  bool send(const ControlMessage& message) {
    std::optional<OrderedSessionCipher> noCipher;
    // send may write fewer bytes than asked, so the loop repeats until the whole frame is out.
    // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE.
    const Bytes frame = makeFrame(message, false, codec_, noCipher);
    std::size_t sent = 0;
    while (sent < frame.size()) {
      const ssize_t written = ::send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (written <= 0) return false;
      sent += static_cast<std::size_t>(written);
    }
    return true;
  }

  enum class Outcome { taken, deadline, ended };

  // Hands every message that arrives to `take` until it returns true, the
  // deadline passes, `stop` holds or the stream ends (a frame that does not
  // decode ends it too).
  Outcome read(std::chrono::steady_clock::time_point deadline, const std::function<bool(const ControlMessage&)>& take,
               const std::function<bool()>& stop) {
    std::array<std::uint8_t, 4096> buffer{};
    while (!stop()) {
      if (std::chrono::steady_clock::now() >= deadline) return Outcome::deadline;
      pollfd descriptor{socket_, POLLIN, 0};
      const int ready = ::poll(&descriptor, 1, static_cast<int>(pollStep.count()));
      if (ready < 0) return Outcome::ended;
      // A poll timeout only loops back to recheck stop and the deadline.
      if (ready == 0) continue;
      const ssize_t count = ::recv(socket_, buffer.data(), buffer.size(), 0);
      // Zero bytes means the receiver closed its side and a negative count is an error; both end
      // the stream.
      if (count <= 0) return Outcome::ended;
      ByteView input(buffer.data(), static_cast<std::size_t>(count));
      try {
        while (!input.empty()) {
          // consume advances input. Steps other than a completed body just loop to consume the
          // rest.
          ControlFrameReader::Step step = reader_.consume(input, false);
          if (step.kind != ControlFrameReader::Step::Kind::bodyComplete) continue;
          std::optional<OrderedSessionCipher> noCipher;
          // Once a message is taken, any bytes still left in this buffer are dropped with it.
          if (take(decodeFrameBody(step.body, false, noCipher, codec_))) return Outcome::taken;
        }
      } catch (const std::exception&) {
        return Outcome::ended;
      }
    }
    // This is reached only when stop holds.
    return Outcome::ended;
  }

 private:
  int socket_;
  ControlFrameReader reader_;
  ControlPayloadCodec codec_;
};

}  // namespace

UnprovenHost::UnprovenHost(std::string sourceAddress, std::string receiverAddress, std::uint16_t port)
    : thread_([this, sourceAddress = std::move(sourceAddress), receiverAddress = std::move(receiverAddress), port] {
        run(sourceAddress, receiverAddress, port);
      }) {}

UnprovenHost::~UnprovenHost() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the socket down wakes the run thread's poll and recv at once, instead of waiting
    // out its ten-minute patience.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }
  changed_.notify_all();
  thread_.join();
}

bool UnprovenHost::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

bool UnprovenHost::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool UnprovenHost::waitUntilAnswered(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return answered_ || ended_; });
  // answered_ alone is not enough: if the connection has also ended by then, the result is false.
  return answered_ && !ended_;
}

bool UnprovenHost::waitUntilEnded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

void UnprovenHost::run(std::string sourceAddress, std::string receiverAddress, std::uint16_t port) {
  const auto finish = [this] {
    {
      std::lock_guard lock(mutex_);
      // Closing and resetting under the mutex keeps the destructor from shutting down a descriptor
      // number that is already closed.
      if (socket_ >= 0) ::close(socket_);
      socket_ = -1;
      ended_ = true;
    }
    changed_.notify_all();
  };
  const std::optional<sockaddr_in> source = ipv4(sourceAddress, 0);
  const std::optional<sockaddr_in> destination = ipv4(receiverAddress, port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    std::lock_guard lock(mutex_);
    socket_ = fd;
    // A destructor that ran before socket_ was set found nothing to shut down, so this catches
    // that case.
    if (stopping_ && fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  // Any failure here, including an address that does not parse, ends the attempt without sending
  // anything.
  if (fd < 0 || !source || !destination ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&*source), sizeof *source) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&*destination), sizeof *destination) != 0) {
    finish();
    return;
  }

  const auto stop = [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  };
  const auto ignore = [](const ControlMessage&) { return false; };
  const std::chrono::steady_clock::time_point connected = std::chrono::steady_clock::now();
  // Ten minutes bounds every wait that has no shorter deadline.
  const std::chrono::steady_clock::time_point patience = connected + std::chrono::minutes(10);
  FrameStream stream(fd);
  try {
    // The receiver commits first; the hello answers it.
    const auto commitment = [](const ControlMessage& message) {
      return std::holds_alternative<ControlMessage::PairingCommitment>(message.kind);
    };
    // Every message before the commitment is ignored.
    if (stream.read(patience, commitment, stop) != FrameStream::Outcome::taken) return finish();
    PairingContext context(SessionRole::host, DeviceID::random(), "Unproven host");
    if (!stream.send(ControlMessage{ControlMessage::PairingHello{context.makeHello()}})) return finish();

    std::optional<PairingHello> receiverHello;
    const auto answer = [&](const ControlMessage& message) {
      if (const auto* hello = std::get_if<ControlMessage::PairingHello>(&message.kind)) receiverHello = hello->_0;
      // The hello is kept whenever it arrives, but the read ends only on the trusted-resumption
      // request. Without a hello before that request, the attempt ends.
      return std::holds_alternative<ControlMessage::TrustedResumptionRequest>(message.kind);
    };
    if (stream.read(patience, answer, stop) != FrameStream::Outcome::taken || !receiverHello) return finish();
    {
      std::lock_guard lock(mutex_);
      answered_ = true;
    }
    changed_.notify_all();

    // Both deadlines count from connection time, so they fall 25 s and 50 s after connecting. Any
    // outcome other than reaching the deadline, such as the receiver closing or stop, ends the
    // attempt.
    if (stream.read(connected + declineAfter, ignore, stop) != FrameStream::Outcome::deadline) return finish();
    if (!stream.send(ControlMessage{ControlMessage::TrustedResumptionResponse{TrustedResumptionResponse{}}})) {
      return finish();
    }
    if (stream.read(connected + wrongCodeAfter, ignore, stop) != FrameStream::Outcome::deadline) return finish();
    // The handshake is derived only now, from the stored receiver hello, just before the proof
    // needs it.
    context.deriveHandshake(*receiverHello);
    // The proof is made for the fixed code "000000". The receiver's reply is ignored, and the read
    // below waits for the close or for patience to run out.
    if (!stream.send(ControlMessage{ControlMessage::PairingPINProof{context.makePINProof("000000")}})) {
      return finish();
    }
    stream.read(patience, ignore, stop);
  } catch (const std::exception&) {
    // A record the receiver sent that does not fit: the attempt is over.
  }
  finish();
}

}  // namespace quorvex::tools
