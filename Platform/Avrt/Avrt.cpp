// The library itself: it links none of the stand-ins, so that loading and unloading it is all a
// caller does with it.
#include "Platform/Avrt/Avrt.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// Each function is exported unmangled and visible from the shared library.
#define AVRT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* TaskNames[] = {"Audio",    "Capture",   "DisplayPostProcessing", "Distribution", "Games",
                                     "Playback", "Pro Audio", "Window Manager"};

// This guards records and lastTaskIndex. Every exported function takes it, and LiveRecord is
// called only while it is held.
std::mutex recordsLock;
// Reverted records stay in place, so positions, and with them handles, stay stable until a reset.
std::vector<AvrtThreadRecord> records;
DWORD lastTaskIndex = 0;

bool IsTaskName(const char* name) {
  return std::any_of(std::begin(TaskNames), std::end(TaskNames),
                     [name](const char* known) { return strcasecmp(known, name) == 0; });
}

// Handles are 1 + the record's position, so a stale or made-up handle is recognised.
AvrtThreadRecord* LiveRecord(HANDLE handle) {
  const auto position = reinterpret_cast<uintptr_t>(handle);
  if (position == 0 || position > records.size()) return nullptr;
  AvrtThreadRecord& record = records[position - 1];
  return record.reverted ? nullptr : &record;
}

}  // namespace

AVRT_EXPORT HANDLE AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex) {
  // A null argument or an unknown task name returns null and records nothing.
  if (taskName == nullptr || taskIndex == nullptr || !IsTaskName(taskName)) return nullptr;
  std::lock_guard lock(recordsLock);
  // A zero index gets the next number (1, then 2, and so on), and a non-zero index is kept as
  // given.
  if (*taskIndex == 0) *taskIndex = ++lastTaskIndex;
  AvrtThreadRecord record{};
  record.threadId = static_cast<LONG>(gettid());
  // The record was zeroed and strncpy leaves the last byte alone, so the name stays terminated.
  std::strncpy(record.taskName, taskName, sizeof record.taskName - 1);
  record.taskIndex = *taskIndex;
  record.priority = AVRT_PRIORITY_NORMAL;
  records.push_back(record);
  // After the first push the size is 1, so the first handle is 1.
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(records.size()));
}

AVRT_EXPORT BOOL AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority) {
  if (priority < AVRT_PRIORITY_VERYLOW || priority > AVRT_PRIORITY_CRITICAL) return FALSE;
  std::lock_guard lock(recordsLock);
  AvrtThreadRecord* record = LiveRecord(avrtHandle);
  if (record == nullptr) return FALSE;
  record->priority = priority;
  return TRUE;
}

AVRT_EXPORT BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
  std::lock_guard lock(recordsLock);
  AvrtThreadRecord* record = LiveRecord(avrtHandle);
  if (record == nullptr) return FALSE;
  record->reverted = TRUE;
  return TRUE;
}

// The total count is returned even when capacity is smaller, and a null copies pointer asks for
// the count only.
AVRT_EXPORT DWORD AvrtTesting_Records(AvrtThreadRecord* copies, DWORD capacity) {
  std::lock_guard lock(recordsLock);
  const size_t copied = std::min<size_t>(capacity, records.size());
  if (copies != nullptr) std::copy_n(records.begin(), copied, copies);
  return static_cast<DWORD>(records.size());
}

AVRT_EXPORT void AvrtTesting_Reset() {
  std::lock_guard lock(recordsLock);
  records.clear();
  // Index numbers restart, and with the emptied list handle numbers restart at 1.
  lastTaskIndex = 0;
}
