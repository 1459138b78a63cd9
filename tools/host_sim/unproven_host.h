// A peer that connects as a host and never proves anything. It comes from a
// local address of its own choosing (a loopback address such as 127.0.0.2,
// so that each one counts as another host), answers the receiver's
// commitment with a well-formed hello, and from then on only keeps the
// attempt alive as long as the receiver lets it: after 25 s it declines the
// trusted resumption, after 50 s it tries a wrong code (each shows the code
// again at the receiver), and it waits until the receiver ends the
// connection. Tests and measurements use it to hold pairing attempts open
// beside the real host. One thread of its own runs the connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace quorvex::tools {

class UnprovenHost {
 public:
  // Connects at once from `sourceAddress` (an IPv4 address of this machine)
  // to the receiver at `receiverAddress` and `port`.
  UnprovenHost(std::string sourceAddress, std::string receiverAddress, std::uint16_t port);
  // Ends the connection if the receiver has not.
  ~UnprovenHost();
  UnprovenHost(const UnprovenHost&) = delete;
  UnprovenHost& operator=(const UnprovenHost&) = delete;

  // Whether the receiver answered the hello (with its own hello and its
  // trusted-resumption request) within `timeout`: it then shows its code for
  // this attempt. False at once when the connection ended first.
  bool waitUntilAnswered(std::chrono::milliseconds timeout);
  // Whether the connection has ended within `timeout`, by the receiver or
  // because it could not be made.
  bool waitUntilEnded(std::chrono::milliseconds timeout);
  bool answered() const;
  bool ended() const;

 private:
  void run(std::string sourceAddress, std::string receiverAddress, std::uint16_t port);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Under the mutex.
  int socket_ = -1;
  bool answered_ = false;
  bool ended_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvex::tools
