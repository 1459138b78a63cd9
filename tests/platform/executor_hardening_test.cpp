// label: hardening
// Exceptions that escape a task: the executors that run production code log
// them once and go on with their next task, and outside text that reaches the
// log is cut short and escaped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "tests/scoped_log_sink.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;

class ExecutorHardening : public ::testing::Test {
 protected:
  std::vector<LogEntry> taskFailures() const {
    std::vector<LogEntry> failures;
    for (const LogEntry& entry : log->entries()) {
      if (entry.category == "executor") failures.push_back(entry);
    }
    return failures;
  }

  test::ScopedLogSink<> log;
};

TEST_F(ExecutorHardening, AThrowingTaskIsLoggedOnceAndTheExecutorGoesOn) {
  IoContextPool pool(2);
  SerialQueue queue("test.hardening.queue", pool);
  ThreadExecutor main("test.hardening.main");
  WorkerPool workers(1);

  struct Target {
    std::string name;
    // The n-th task of the three.
    std::function<void(Task, int)> post;
  };
  const std::vector<Target> targets = {
      {"a serial queue's post", [&](Task task, int) { queue.post(std::move(task)); }},
      {"a serial queue's timer", [&](Task task, int n) { queue.postAfter(n * 5'000'000, std::move(task)); }},
      {"a thread executor", [&](Task task, int) { main.post(std::move(task)); }},
      {"a worker pool", [&](Task task, int) { workers.post(std::move(task)); }},
      // A socket's completion handler runs on the pool's threads outside any queue.
      {"an io pool's own handler", [&](Task task, int) { asio::post(pool.context(), std::move(task)); }},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.name);
    const std::size_t before = taskFailures().size();
    std::promise<void> ranAfterwards;
    target.post([] { throw std::bad_alloc(); }, 0);
    target.post([] { throw 42; }, 1);
    target.post([&] { ranAfterwards.set_value(); }, 2);
    ASSERT_EQ(ranAfterwards.get_future().wait_for(20s), std::future_status::ready);
    // Timers due close together may fire out of order on a loaded machine:
    // the last task can run before the failures are logged.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (taskFailures().size() < before + 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    const std::vector<LogEntry> failures = taskFailures();
    ASSERT_EQ(failures.size(), before + 2);
    // The io pool's two threads may log the two in either order.
    const std::string both = failures[before].message + " | " + failures[before + 1].message;
    EXPECT_EQ(failures[before].subsystem, "app.quorvex.platform");
    EXPECT_NE(both.find("std::bad_alloc"), std::string::npos) << both;
    EXPECT_NE(both.find("unknown exception"), std::string::npos) << both;
  }
}

TEST(LoggableDetailBounds, OutsideTextIsCutAndItsControlCharactersEscaped) {
  const std::string hostile = "line\nforged [control-path] \x1B[2J\xE2\x80\xAE" + std::string(10'000, 'A');
  const std::string detail = loggableDetail(hostile);
  EXPECT_LE(detail.size(), maximumLoggedDetailBytes + 128);
  EXPECT_TRUE(detail.starts_with("line\\u{000A}forged [control-path] \\u{001B}[2J\\u{202E}AAA")) << detail;
  EXPECT_TRUE(detail.ends_with("\xE2\x80\xA6"));
  for (const char c : detail) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
  EXPECT_EQ(loggableDetail("제어 메시지"), "제어 메시지");
  // A cut through a character drops it rather than leaving half of it.
  const std::string korean(maximumLoggedDetailBytes - 1, 'x');
  EXPECT_EQ(loggableDetail(korean + "가"), korean + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace quorvex::platform
