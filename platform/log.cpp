// The process-wide log sink and the program's log lines.
#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/unicode.h"

namespace quorvex::platform {
namespace {

// Guards installedSink; currentSink and installLogSink both take it, so a replacement never races
// a lookup.
std::mutex sinkMutex;
std::shared_ptr<LogSink> installedSink;

// Installs the standard-error sink lazily when none is set, which is also how installing nullptr
// restores standard error. The returned shared_ptr keeps the sink alive through a write even if
// another thread replaces it meanwhile.
std::shared_ptr<LogSink> currentSink() {
  std::lock_guard lock(sinkMutex);
  if (!installedSink) {
    installedSink = std::make_shared<StandardErrorLogSink>();
  }
  return installedSink;
}

std::string_view vocabularyName(std::string_view value) {
  const bool isName = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  return isName ? value : "unknown";
}

}  // namespace

void StandardErrorLogSink::write(const LogEntry& entry) {
  // One fprintf per line keeps lines from different threads whole.
  std::fprintf(stderr, "%s [%s] %s\n", entry.subsystem.c_str(), entry.category.c_str(), entry.message.c_str());
}

// Locked because write may be called from any thread.
void CapturingLogSink::write(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

// Returns a copy taken under the lock, so the caller reads it without racing later writes.
std::vector<LogEntry> CapturingLogSink::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void installLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(sinkMutex);
  installedSink = std::move(sink);
}

void logControlPathWaiting(std::string_view errorCategory, std::string_view pathReason) {
  std::string message = "Control path waiting · category=";
  message += vocabularyName(errorCategory);
  message += " · reason=";
  message += vocabularyName(pathReason);
  currentSink()->write(LogEntry{"app.quorvex.transport", "control-path", std::move(message)});
}

std::string loggableDetail(std::string_view text) {
  // Only the first maximumLoggedDetailBytes bytes are decoded. A 300-byte text keeps 256 bytes and
  // then gets "…", which is added after escaping and so is not counted in the limit.
  std::u32string scalars = unicode::scalars(text.substr(0, maximumLoggedDetailBytes));
  const bool cut = text.size() > maximumLoggedDetailBytes;
  // A character split by the cut reads as U+FFFD at the end; it is dropped.
  if (cut && !scalars.empty() && scalars.back() == U'\uFFFD') scalars.pop_back();
  std::u32string kept;
  std::string out;
  // Plain scalars collect in kept and are encoded in one go; flushing before each escape keeps the
  // output in input order.
  const auto flush = [&] {
    out += unicode::fromScalars(kept);
    kept.clear();
  };
  for (const char32_t scalar : scalars) {
    if (scalar == U'\\' || unicode::isControlOrFormat(scalar)) {
      flush();
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(scalar));
      out += escaped;
    } else {
      kept.push_back(scalar);
    }
  }
  flush();
  if (cut) out += "\u2026";
  return out;
}

void logControlChannelFailure(std::string_view details) {
  currentSink()->write(
      LogEntry{"app.quorvex.transport", "control-channel", "Control channel failed · " + loggableDetail(details)});
}

void logVideoLosses(std::uint64_t socketDatagrams, std::uint64_t hopPackets, std::uint64_t reassemblyPackets,
                    std::uint64_t decodeQueueFrames) {
  currentSink()->write(LogEntry{"app.quorvex.receiver.stream", "video-losses",
                                "Video losses · socket=" + std::to_string(socketDatagrams) +
                                    " · hop=" + std::to_string(hopPackets) +
                                    " · reassembly=" + std::to_string(reassemblyPackets) +
                                    " · decode-queue=" + std::to_string(decodeQueueFrames)});
}

void logRefusedConnections(std::uint64_t count, std::uint64_t seconds) {
  currentSink()->write(LogEntry{"app.quorvex.receiver.model", "admission",
                                "Connections refused · count=" + std::to_string(count) +
                                    " · seconds=" + std::to_string(seconds)});
}

void logTaskFailure(std::string_view where, std::string_view details) {
  // where and details are cut separately, so the line may carry up to twice
  // maximumLoggedDetailBytes of outside text.
  currentSink()->write(LogEntry{"app.quorvex.platform", "executor",
                                "Task failed · " + loggableDetail(where) + " · " + loggableDetail(details)});
}

}  // namespace quorvex::platform
