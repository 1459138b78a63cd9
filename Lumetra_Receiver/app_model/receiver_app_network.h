// The application model's environment on the real network: the Avahi-backed
// advertiser on the discovery port, control connections with the receiver's
// timeouts, real pairing sessions, settings and secrets on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Lumetra_Receiver/app_model/receiver_app_environment.h"
#include "platform/dns_sd.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "transport/control_connection.h"

namespace quorvex {

// What a control connection of a host allows: 15 s to become ready, 180 s for
// the handshake, 10 s for a partly received frame, a ping every 2 s and 30 s
// of silence once encrypted.
inline const ControlConnectionTimeouts receiverControlTimeouts{15, 180, 10, 2, 30};

struct ReceiverNetworkServices {
  // Both must outlive the model and everything it made.
  platform::IoContextPool& pool;
  platform::WorkerPool& workers;
  std::shared_ptr<platform::DnsSd> dnsSd;
  std::uint16_t discoveryPort = ReceiverAdvertiser::discoveryPort;
};

// What a front-end adds to a status that ends the advertiser's restarts
// because the listener's port is held by another program (often a second
// receiver): the port, and the --port option that picks another one. How to
// retry is the front-end's to say. None for any other status.
std::optional<std::string> portInUseNote(std::string_view statusMessage, std::uint16_t port);

// Fills in every factory and service of the environment with the real ones;
// the settings, secret store and desktop services are the caller's.
ReceiverAppEnvironment makeNetworkReceiverAppEnvironment(std::shared_ptr<platform::MainExecutor> main,
                                                        ReceiverNetworkServices network,
                                                        std::shared_ptr<platform::SettingsStore> settings,
                                                        std::shared_ptr<platform::SecretStore> secrets,
                                                        std::shared_ptr<const platform::ApplicationServices> application);

}  // namespace quorvex
