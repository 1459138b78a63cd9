// A real application model on the GUI thread's executor, with settings and
// secrets in memory and an advertiser that never reaches the network.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "platform/application_services.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"

namespace quorvex::test {

// Every override does nothing, so the model can start, update, republish and stop its
// advertisement while nothing is ever sent.
class SilentAdvertiser final : public AppAdvertiser {
 public:
  void start() override {}
  void update(std::string, std::optional<QRPairingAdvertisement>) override {}
  void publishAgain() override {}
  void stop() override {}
};

// Fills a ReceiverAppEnvironment field by field and hands it to ReceiverAppModel::create;
// computerName becomes the application name the model is given.
inline std::shared_ptr<ReceiverAppModel> makeTestReceiverModel(std::shared_ptr<platform::MainExecutor> main,
                                                               std::string computerName) {
  auto application = std::make_shared<platform::FixedApplicationServices>();
  application->name = std::move(computerName);
  ReceiverAppEnvironment environment;
  environment.main = std::move(main);
  environment.settings = std::make_shared<platform::InMemorySettingsStore>();
  environment.secrets = std::make_shared<platform::InMemorySecretStore>();
  environment.application = application;
  // The clock returns the same instant on every call, so anything the model derives from the date
  // repeats from run to run.
  environment.currentDate = [] { return Date::fromUnixSeconds(1'800'000'000); };
  environment.localNetworkAddresses = [] { return std::vector<std::string>{"192.0.2.10"}; };
  // Name, policy and optional bytes are ignored; each call returns a new silent advertiser.
  environment.makeAdvertiser = [](std::string, ConnectionPolicy, std::optional<Bytes>) {
    return std::make_shared<SilentAdvertiser>();
  };
  // Any path that makes the model open a pairing session raises runtime_error here, so tests built
  // on this model must keep hosts from connecting.
  environment.makePairingSession = [](std::shared_ptr<HostConnection>,
                                      AppPairingParameters) -> std::shared_ptr<AppPairingSession> {
    throw std::runtime_error("no host connects in this test");
  };
  return ReceiverAppModel::create(std::move(environment));
}

}  // namespace quorvex::test
