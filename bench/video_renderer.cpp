// What the renderer costs per access unit on top of decoding it: enqueueing
// the fixture streams (key frame and predicted frames, 320×320) through the
// renderer, against plain libavcodec decoding the same access units, set up
// the same way, in the same run. The ratio is the figure: checks, the format
// probe of key frames, the NAL rewrite and the mailbox should add little
// (goal: at most 1.05).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "core/codec/byte_fields.h"
#include "receiver_kit/sample_buffer_video_renderer.h"
#include "tests/fixtures/video_fixtures.h"

namespace quorvex {
namespace {

constexpr std::uint64_t frameInterval = 16'666'667;

struct Fixture {
  const char* name;
  VideoCodec codec;
  const char* file;
};
constexpr Fixture benchedFixtures[] = {{"h264", VideoCodec::h264, "h264_320x320.qvau"},
                                {"hevc", VideoCodec::hevc, "hevc_320x320.qvau"}};

void RendererEnqueue(benchmark::State& state, const Fixture& fixture) {
  const auto units = fixtures::loadVideoFixture(fixture.file);
  SampleBufferVideoRenderer renderer;
  renderer.prepare(fixture.codec, 320, 320);
  std::uint64_t presentationTime = 0;
  for (auto _ : state) {
    for (const EncodedAccessUnit& unit : units) renderer.enqueue(unit, presentationTime += frameInterval);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units.size()));
}

// What any client of libavcodec does with these access units: the same
// decoder settings, one copy of each unit into a packet, and every picture
// taken out. The Annex B form is prepared outside the timing.
void PlainLibavcodec(benchmark::State& state, const Fixture& fixture) {
  av_log_set_level(AV_LOG_QUIET);
  std::vector<Bytes> packets;
  for (const EncodedAccessUnit& unit : fixtures::loadVideoFixture(fixture.file)) {
    Bytes annexB;
    for (const Bytes& set : unit.parameterSets) {
      appendBigEndian(annexB, std::uint32_t{1});
      annexB.insert(annexB.end(), set.begin(), set.end());
    }
    for (std::size_t offset = 0; offset < unit.sampleData.size();) {
      const std::size_t length = readBigEndianUInt32(unit.sampleData, static_cast<std::int64_t>(offset));
      appendBigEndian(annexB, std::uint32_t{1});
      annexB.insert(annexB.end(), unit.sampleData.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                    unit.sampleData.begin() + static_cast<std::ptrdiff_t>(offset + 4 + length));
      offset += 4 + length;
    }
    packets.push_back(std::move(annexB));
  }
  const AVCodec* decoder = avcodec_find_decoder(fixture.codec == VideoCodec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = 0;
  context->err_recognition |= AV_EF_EXPLODE;
  context->pkt_timebase = AVRational{1, 1'000'000'000};
  if (avcodec_open2(context, decoder, nullptr) < 0) state.SkipWithError("the decoder did not open");
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::int64_t presentationTime = 0;
  for (auto _ : state) {
    for (const Bytes& bytes : packets) {
      av_new_packet(packet, static_cast<int>(bytes.size()));
      std::memcpy(packet->data, bytes.data(), bytes.size());
      packet->pts = presentationTime += frameInterval;
      if (avcodec_send_packet(context, packet) < 0) state.SkipWithError("a packet did not decode");
      av_packet_unref(packet);
      while (avcodec_receive_frame(context, frame) == 0) av_frame_unref(frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(packets.size()));
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}

// Prints the runs as usual and keeps each one's processor time (steadier than
// wall time on a busy machine): the median of the repetitions when there are
// some (--benchmark_repetitions, best with
// --benchmark_enable_random_interleaving), otherwise the one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        nanoseconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
  }
  std::optional<double> time(const std::string& name) const {
    for (const std::string& key : {name + "_median", name}) {
      if (const auto found = nanoseconds_.find(key); found != nanoseconds_.end()) return found->second;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, double> nanoseconds_;
};

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) {
  for (const quorvex::Fixture& fixture : quorvex::benchedFixtures) {
    benchmark::RegisterBenchmark((std::string("PlainLibavcodec/") + fixture.name).c_str(), quorvex::PlainLibavcodec,
                                 fixture);
    benchmark::RegisterBenchmark((std::string("RendererEnqueue/") + fixture.name).c_str(), quorvex::RendererEnqueue,
                                 fixture);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quorvex::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const quorvex::Fixture& fixture : quorvex::benchedFixtures) {
    const auto plain = reporter.time(std::string("PlainLibavcodec/") + fixture.name);
    const auto renderer = reporter.time(std::string("RendererEnqueue/") + fixture.name);
    if (plain && renderer) {
      std::printf("RendererEnqueue/%s / PlainLibavcodec/%s = %.3f (goal: at most 1.05)\n", fixture.name, fixture.name,
                  *renderer / *plain);
    }
  }
  benchmark::Shutdown();
  return 0;
}
