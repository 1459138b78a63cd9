#include "tools/host_sim/datagram_impairment_relay.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/failure.h"
#include "platform/network_error.h"
#include "platform/weak_callback.h"
#include "transport/transport_parameters.h"

namespace quorvex::tools {

std::shared_ptr<DatagramImpairmentRelay> DatagramImpairmentRelay::create(platform::IoContextPool& pool,
                                                                         platform::HostPortEndpoint target,
                                                                         DatagramImpairment impairment) {
  return std::make_shared<DatagramImpairmentRelay>(Token{}, pool, std::move(target), impairment);
}

DatagramImpairmentRelay::DatagramImpairmentRelay(Token, platform::IoContextPool& pool,
                                                 platform::HostPortEndpoint target, DatagramImpairment impairment)
    : pool_(pool),
      queue_(std::make_shared<platform::SerialQueue>("host-sim.impairment", pool)),
      target_(std::move(target)),
      impairment_(impairment),
      lossRandom_(impairment.seed),
      orderRandom_(~impairment.seed) {}

DatagramImpairmentRelay::~DatagramImpairmentRelay() { flushTimer_.cancel(); }

std::uint16_t DatagramImpairmentRelay::start(std::chrono::milliseconds timeout) {
  platform::NetworkParameters parameters = TransportParameters::udp(ConnectionPolicy::automatic, std::nullopt);
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
  listener_ = platform::UdpListener::create(pool_, parameters, 0);
  outbound_ = platform::UdpConnection::create(pool_, target_,
                                              TransportParameters::udp(ConnectionPolicy::automatic, std::nullopt));

  struct Outcome {
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<platform::ListenerState> state;
  };
  const auto outcome = std::make_shared<Outcome>();
  listener_->setStateHandler([outcome](const platform::ListenerState& state) {
    {
      std::lock_guard lock(outcome->mutex);
      if (!outcome->state) outcome->state = state;
    }
    outcome->settled.notify_all();
  });
  listener_->setNewConnectionHandler(platform::weakCallback(
      shared_from_this(), [](DatagramImpairmentRelay& self, std::shared_ptr<platform::UdpConnection> connection) {
        self.admit(std::move(connection));
      }));
  outbound_->start(queue_);
  listener_->start(queue_);

  std::unique_lock lock(outcome->mutex);
  outcome->settled.wait_for(lock, timeout, [&] { return outcome->state.has_value(); });
  const std::optional<std::uint16_t> port = listener_->port();
  if (!outcome->state || outcome->state->kind != platform::ListenerState::Kind::ready || !port) {
    const platform::NetworkError error =
        outcome->state && outcome->state->error ? *outcome->state->error : platform::NetworkError::posix(ETIMEDOUT);
    lock.unlock();
    stop();
    fail(error);
  }
  return *port;
}

void DatagramImpairmentRelay::stop() {
  queue_->post([self = shared_from_this()] {
    self->stopped_ = true;
    self->flushTimer_.cancel();
    if (self->listener_) self->listener_->cancel();
    for (const auto& connection : self->inbound_) connection->cancel();
    self->inbound_.clear();
    if (self->outbound_) self->outbound_->cancel();
    self->held_.clear();
  });
}

DatagramImpairmentCounts DatagramImpairmentRelay::counts() const {
  const std::lock_guard lock(countsLock_);
  return counts_;
}

template <class Change>
void DatagramImpairmentRelay::count(Change change) {
  const std::lock_guard lock(countsLock_);
  change(counts_);
  counts_.held = held_.size();
}

void DatagramImpairmentRelay::admit(std::shared_ptr<platform::UdpConnection> connection) {
  if (stopped_) return;
  connection->start(queue_);
  inbound_.push_back(connection);
  receiveNext(connection);
}

void DatagramImpairmentRelay::receiveNext(const std::shared_ptr<platform::UdpConnection>& connection) {
  connection->receiveMessage(
      [weak = weak_from_this(), weakConnection = std::weak_ptr(connection)](
          Bytes datagram, bool, std::optional<platform::NetworkError> error) {
        const auto self = weak.lock();
        const auto connection = weakConnection.lock();
        if (!self || !connection || error || self->stopped_) return;
        self->impair(std::move(datagram));
        self->receiveNext(connection);
      });
}

void DatagramImpairmentRelay::impair(Bytes datagram) {
  if (std::uniform_real_distribution<double>(0, 1)(lossRandom_) < impairment_.lossRate) {
    count([](DatagramImpairmentCounts& counts) {
      counts.received += 1;
      counts.dropped += 1;
    });
    return;
  }
  held_.push_back(std::move(datagram));
  count([](DatagramImpairmentCounts& counts) { counts.received += 1; });
  if (held_.size() >= std::max<std::size_t>(impairment_.reorderDepth, 1)) releaseOne();
  flushTimer_.cancel();
  if (!held_.empty()) {
    flushTimer_ = queue_->postAfter(idleFlushNanoseconds, platform::weakCallback(shared_from_this(),
                                                                                 [](DatagramImpairmentRelay& self) {
                                                                                   self.flush();
                                                                                 }));
  }
}

void DatagramImpairmentRelay::releaseOne() {
  const std::size_t index = std::uniform_int_distribution<std::size_t>(0, held_.size() - 1)(orderRandom_);
  Bytes datagram = std::move(held_[index]);
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
  count([](DatagramImpairmentCounts& counts) { counts.forwarded += 1; });
  outbound_->send(std::move(datagram), [](std::optional<platform::NetworkError>) {});
}

void DatagramImpairmentRelay::flush() {
  while (!stopped_ && !held_.empty()) releaseOne();
}

}  // namespace quorvex::tools
