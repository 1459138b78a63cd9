// label: platform
#include "platform/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/scoped_log_sink.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// The sink captures every entry logged during a test, and sink-> reads them back.
class LogCapture : public ::testing::Test {
 protected:
  test::ScopedLogSink<> sink;
};

// Each entry has a subsystem, a category and a message whose fields are joined by a UTF-8 middle
// dot.
TEST_F(LogCapture, ControlPathWaitingWritesTheOneLineWithBothNames) {
  logControlPathWaiting("posix", "localNetworkDenied");
  EXPECT_EQ(
      sink->entries(),
      (std::vector<LogEntry>{{"app.quorvex.transport", "control-path",
                              "Control path waiting \xC2\xB7 category=posix \xC2\xB7 reason=localNetworkDenied"}}));
}

// Each value, whether empty, an address, an error text or a name with a trailing newline, is
// written as unknown for both fields, and each call makes exactly one entry.
TEST_F(LogCapture, AnythingButANameIsWrittenAsUnknownSoNoNetworkDetailLeaks) {
  const std::vector<std::string> leaks = {"10.0.0.5", "fe80::1%en0", "Connection refused", "", "posix\n", "dns:53"};
  for (const std::string& leak : leaks) {
    logControlPathWaiting(leak, leak);
  }
  const std::vector<LogEntry> entries = sink->entries();
  ASSERT_EQ(entries.size(), leaks.size());
  for (const LogEntry& entry : entries) {
    EXPECT_EQ(entry.message, "Control path waiting \xC2\xB7 category=unknown \xC2\xB7 reason=unknown");
  }
}

// The four counts appear in argument order: socket, hop, reassembly, decode-queue.
TEST_F(LogCapture, VideoLossesNameEachStageWithItsCount) {
  logVideoLosses(3, 1'200, 17, 2);
  EXPECT_EQ(sink->entries(),
            (std::vector<LogEntry>{{"app.quorvex.receiver.stream", "video-losses",
                                    "Video losses \xC2\xB7 socket=3 \xC2\xB7 hop=1200 \xC2\xB7 reassembly=17 "
                                    "\xC2\xB7 decode-queue=2"}}));
}

}  // namespace
}  // namespace quorvex::platform
