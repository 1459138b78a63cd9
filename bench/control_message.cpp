// One write and one read of the control messages sent most often: pointer
// input at display rate, the heartbeat, and the statistics report. Each
// iteration is one round trip, so the time per iteration is its cost.
#include <benchmark/benchmark.h>

#include <string>

#include "core/codec/json_codec.h"
#include "core/control/control_message.h"

namespace {

using quorvex::ControlMessage;
using quorvex::DeviceID;
using quorvex::json::decode;
using quorvex::json::encode;

const DeviceID display = DeviceID::random();

void roundTrip(benchmark::State& state, const ControlMessage& message) {
  for (auto _ : state) {
    std::string text = encode(message);
    ControlMessage read = decode<ControlMessage>(text);
    benchmark::DoNotOptimize(read);
  }
}

void BM_InputPointerMove(benchmark::State& state) {
  roundTrip(state, ControlMessage::Input{{quorvex::Uuid::random(), 48'213, display,
                                          quorvex::RemoteInputEvent::PointerMove{display, 0.4375, 0.71875},
                                          123'456'789'012}});
}
BENCHMARK(BM_InputPointerMove);

void BM_Statistics(benchmark::State& state) {
  roundTrip(state, ControlMessage::Statistics{{12.75, 3, 1, 59, 4.5, 2, {}}});
}
BENCHMARK(BM_Statistics);

void BM_Ping(benchmark::State& state) { roundTrip(state, ControlMessage::Ping{1'024, 987'654'321'000}); }
BENCHMARK(BM_Ping);

}  // namespace
