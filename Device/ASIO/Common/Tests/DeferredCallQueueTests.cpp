/*
 * Checks DeferredCallQueue. Calls posted with four ULONGLONG arguments from any thread run on the
 * queue's worker, and Post returns false while every entry is taken or after Shutdown. The
 * callbacks share global atomics that count calls and sum arguments. Each test resets these first,
 * because they outlive a single test. Create comes before any Post, and Shutdown may be called
 * more than once.
 */
#include "Device/ASIO/Common/DeferredCallQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Objects/Synchronization.h"

namespace {

using KestrelAsio::DeferredCallQueue;

std::atomic<ULONGLONG> sum{0};
std::atomic<int> calls{0};
// A manual-reset event that WaitAtGate blocks on, holding the worker until the test calls
// SetEvent.
HANDLE gate = nullptr;
// Set once the worker is inside WaitAtGate, so the test knows that entry is in use before it fills
// the rest.
std::atomic<bool> atGate{false};

void Add(ULONGLONG a, ULONGLONG b, ULONGLONG c, ULONGLONG d) {
  sum += a + b + c + d;
  ++calls;
}

void WaitAtGate(ULONGLONG, ULONGLONG, ULONGLONG, ULONGLONG) {
  atGate = true;
  WaitForSingleObject(gate, INFINITE);
  ++calls;
}

TEST(DeferredCallQueueTest, RunsEveryCallPostedFromManyThreadsOnItsWorker) {
  sum = 0;
  calls = 0;
  DeferredCallQueue queue;
  ASSERT_TRUE(queue.Create());
  std::atomic<int> posted{0};
  std::vector<std::thread> posters;
  // Four threads post 200 calls each: 800 calls, each adding 1 + 2 + 3 + 4 = 10, so the sum must
  // reach 8000.
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // A full queue refuses; the poster tries again once the worker has returned an entry.
        while (!queue.Post(&Add, 1, 2, 3, 4)) std::this_thread::yield();
        ++posted;
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  while (calls < posted) std::this_thread::yield();
  EXPECT_EQ(calls.load(), 800);
  EXPECT_EQ(sum.load(), 800u * 10u);
  queue.Shutdown();
}

TEST(DeferredCallQueueTest, HoldsSixteenCallsAndRefusesAfterShutdown) {
  calls = 0;
  gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DeferredCallQueue queue;
  ASSERT_TRUE(queue.Create());
  atGate = false;
  ASSERT_TRUE(queue.Post(&WaitAtGate, 0, 0, 0, 0));
  while (!atGate) std::this_thread::yield();
  // The first call holds the worker; its entry is back on the free list only after it returns.
  int accepted = 1;
  while (queue.Post(&Add, 0, 0, 0, 0)) ++accepted;
  // The count includes the call blocking the worker, so every entry is in use at the moment Post
  // first refuses.
  EXPECT_EQ(accepted, static_cast<int>(DeferredCallQueue::EntryCount));
  SetEvent(gate);
  while (calls < accepted) std::this_thread::yield();
  queue.Shutdown();
  // After Shutdown, Post refuses; the second Shutdown checks that calling it again is accepted.
  EXPECT_FALSE(queue.Post(&Add, 0, 0, 0, 0));
  queue.Shutdown();
  CloseHandle(gate);
}

}  // namespace
