// label: hardening
// The GUI thread's executor catches what a task throws: the exception never
// unwinds through Qt's event loop, is logged once, and later tasks still run.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Lumetra_Receiver/shell/qt_main_executor.h"
#include "platform/log.h"
#include "tests/shell/qt_event_loop.h"
#include "tests/scoped_log_sink.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

TEST(QtMainExecutorHardening, AThrowingTaskIsLoggedAndLaterTasksRun) {
  test::guiApplication();
  const test::ScopedLogSink<> log;
  QtMainExecutor executor;
  std::vector<int> ran;
  executor.post([] { throw std::runtime_error("posted task failed"); });
  executor.postAfter(2'000'000, [] { throw std::runtime_error("delayed task failed"); });
  executor.post([&] { ran.push_back(1); });
  executor.postAfter(5'000'000, [&] { ran.push_back(2); });
  ASSERT_TRUE(test::spinUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  std::vector<std::string> messages;
  for (const platform::LogEntry& entry : log->entries()) {
    if (entry.category == "executor") messages.push_back(entry.message);
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("posted task failed"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("delayed task failed"), std::string::npos) << messages[1];
}

}  // namespace
}  // namespace quorvex
