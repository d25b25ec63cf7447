// The wait for another program's answer: counted in the program's own time, so that a loaded
// machine does not end it while a hang still does. On the real clock, with real processes.
#include "Platform/Win32/Windows/Testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace PlatformWin32Tests {
namespace {

using namespace std::chrono_literals;
using Platform::Win32::Testing::ChildEnvironment;
using Platform::Win32::Testing::KillChild;
using Platform::Win32::Testing::SpawnWithOutput;
using Platform::Win32::Testing::WaitForChild;

// A shell that prints "ready" once it used `ticks` clock ticks of processor time of its own.
std::vector<std::string> ReadyAfterProcessorTicks(int ticks) {
  return {"sh", "-c",
          "while :; do read -r s < /proc/$$/stat; set -- $s; [ $((${14} + ${15})) -ge " + std::to_string(ticks) +
              " ] && break; done; echo ready"};
}

// A child started with its output read without blocking; killed with the object.
class Child {
 public:
  explicit Child(const std::vector<std::string>& words) {
    const ChildEnvironment environment({});
    started_ = SpawnWithOutput(words, environment.Get(), pid_, output_);
    if (started_) fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
  }
  ~Child() {
    KillChild(pid_);
    if (output_ >= 0) close(output_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return started_; }
  pid_t Pid() const { return pid_; }
  bool SaidReady() {
    char buffer[64];
    for (ssize_t got; (got = read(output_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<size_t>(got));
    return text_.find("ready") != std::string::npos;
  }

 private:
  bool started_ = false;
  pid_t pid_ = 0;
  int output_ = -1;
  std::string text_;
};

// Threads that keep one processor busy, from their start to the object's end.
class ProcessorHogs {
 public:
  ProcessorHogs(int cpu, int count) {
    for (int index = 0; index < count; ++index) {
      threads_.emplace_back([this, cpu] {
        PinCallingThread(cpu);
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~ProcessorHogs() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  ProcessorHogs(const ProcessorHogs&) = delete;
  ProcessorHogs& operator=(const ProcessorHogs&) = delete;

  static void PinCallingThread(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Four hogs share the processor with the child, which gets a fifth of it: its 0.3 s of processor
// time take about 1.5 s, past the 1 s limit in real time, but not in the child's own.
TEST(ChildProcessTest, TheTimeAChildWaitsForAProcessorDoesNotCountAgainstTheLimit) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  const int cpu = sched_getcpu();
  ASSERT_GE(cpu, 0);
  ProcessorHogs::PinCallingThread(cpu);
  const ProcessorHogs hogs(cpu, 4);
  // The child keeps the processor the test thread has.
  Child child(ReadyAfterProcessorTicks(30));
  sched_setaffinity(0, sizeof before, &before);
  ASSERT_TRUE(child.Started());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForChild([&] { return child.SaidReady(); }, child.Pid(), {}, 1s));
  EXPECT_GT(std::chrono::steady_clock::now() - start, 1s) << "the hogs did not hold the child back";
}

// A child that sleeps uses none of its processor share: the limit passes in real time. One that
// ended without answer ends the wait long before a limit of 30 s.
TEST(ChildProcessTest, AChildThatSleepsOrEndsWithoutAnswerEndsTheWait) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {"sleeping", {"sh", "-c", "sleep 60"}, 500ms},
      {"ended without answer", {"sh", "-c", "exit 3"}, 30s},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    Child child(each.words);
    ASSERT_TRUE(child.Started());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForChild([&] { return child.SaidReady(); }, child.Pid(), {}, each.limit));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  }
}

}  // namespace
}  // namespace PlatformWin32Tests
