// The program's few log lines: why a control connection is waiting, told in
// category names only, and the details of a failure that the screen shows
// only by its fixed text. No address, name, port or interface is written by
// these functions themselves; a failure's details, which may carry a peer's
// bytes, are cut short and have their control characters escaped, so they can
// neither flood the log nor forge lines or terminal sequences in it.
#pragma once

#include <cstddef>
#include <cstdint>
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

// At most this many bytes of an outside text reach a log line.
inline constexpr std::size_t maximumLoggedDetailBytes = 256;
// `text` cut to maximumLoggedDetailBytes (on a character boundary, marked by
// "…"), with every control or format character and every backslash written
// as \u{XXXX}; ill-formed UTF-8 reads as U+FFFD.
std::string loggableDetail(std::string_view text);

// "Control channel failed · <details>" from subsystem "app.quorvex.transport",
// category "control-channel": what ended a control connection, beyond the
// fixed text its owner shows.
void logControlChannelFailure(std::string_view details);

// "Video losses · socket=<n> · hop=<n> · reassembly=<n> · decode-queue=<n>"
// from subsystem "app.quorvex.receiver.stream", category "video-losses": the
// datagrams, packets and frames one statistics window of the video stream
// lost at each stage, so that a loss can be placed.
void logVideoLosses(std::uint64_t socketDatagrams, std::uint64_t hopPackets, std::uint64_t reassemblyPackets,
                    std::uint64_t decodeQueueFrames);

// "Connections refused · count=<n> · seconds=<s>" from subsystem
// "app.quorvex.receiver.model", category "admission": the host connections
// that the admission limits refused within the last `seconds`, summed
// instead of told one by one.
void logRefusedConnections(std::uint64_t count, std::uint64_t seconds);

// "Task failed · <where> · <details>" from subsystem "app.quorvex.platform",
// category "executor": an exception that escaped a task and was caught by the
// executor (or by the session the task belonged to).
void logTaskFailure(std::string_view where, std::string_view details);

}  // namespace quorvex::platform
