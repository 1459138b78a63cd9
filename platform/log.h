// The program's one log line: why a control connection is waiting, told in
// category names only. Nothing that identifies a network, a peer or a device
// (addresses, names, ports, interfaces, error texts) is ever written.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::platform {

struct LogEntry {
  std::string subsystem;
  std::string category;
  std::string message;

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // May be called from any thread.
  virtual void write(const LogEntry& entry) = 0;
};

// "subsystem [category] message" on standard error: the default sink.
class StandardErrorLogSink final : public LogSink {
 public:
  void write(const LogEntry& entry) override;
};

// Keeps every entry, for tests.
class CapturingLogSink final : public LogSink {
 public:
  void write(const LogEntry& entry) override;
  std::vector<LogEntry> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

// Replaces the sink for the whole process; nullptr restores standard error.
void installLogSink(std::shared_ptr<LogSink> sink);

// "Control path waiting · category=<errorCategory> · reason=<pathReason>"
// from subsystem "app.quorvex.transport", category "control-path". Both values
// are names from fixed vocabularies; anything else (a value with a character
// outside ASCII letters) is written as "unknown", so an address or an error
// text handed here by mistake never reaches the log.
void logControlPathWaiting(std::string_view errorCategory, std::string_view pathReason);

}  // namespace quorvex::platform
