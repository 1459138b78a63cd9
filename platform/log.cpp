// The process-wide log sink and the control path's waiting line.
#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quorvex::platform {
namespace {

std::mutex sinkMutex;
std::shared_ptr<LogSink> installedSink;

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

void CapturingLogSink::write(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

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

}  // namespace quorvex::platform
