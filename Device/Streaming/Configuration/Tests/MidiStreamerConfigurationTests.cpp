/*
 * Exercises MidiStreamerConfiguration's setters through the block it exposes, in a KernelTest
 * fixture whose pool accounting lets tests count the blocks held under the record's array tag. The
 * tests pin down the numbering: render ports get group IDs from 1. Real capture ports get 100 plus
 * their index, unless their name matches the render port at the same index. Spy ports get the
 * negative of 200 plus their capture index. Further tests cover clamped value setters, hiding by
 * negation, copies that outlive later changes, and the allocation-failure sweep.
 */
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"

#include "Device/Streaming/Configuration/Tests/FailedAllocationSweep.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Platform::Kernel::PoolUsageOf;

// Pool tag of the record's arrays, used to count the blocks the record holds.
constexpr ULONG kArrayTag = MidiStreamerConfiguration::ArrayTag;

std::vector<std::u16string> Names(PWSTR* names, ULONG count) {
  std::vector<std::u16string> texts;
  // Builds owned strings so that vector equality compares the text, not the pointers.
  for (ULONG i = 0; i < count; ++i) texts.emplace_back(names[i]);
  return texts;
}

std::vector<LONG> Values(const LONG* values, ULONG count) { return std::vector<LONG>(values, values + count); }

class MidiStreamerConfigurationTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  // Resetting the optional destroys the record before KernelTest::TearDown runs; as a plain member
  // it would be destroyed only with the fixture, after that teardown.
  void TearDown() override {
    holder_.reset();
    KernelTest::TearDown();
  }

  void SetRenderPorts(std::vector<PCWSTR> names) {
    // A failing ASSERT_ inside a void helper returns only from the helper, and the calling test
    // keeps running.
    ASSERT_EQ(record_.SetRenderPorts(static_cast<ULONG>(names.size()), names.data()), STATUS_SUCCESS);
  }

  std::optional<MidiStreamerConfiguration> holder_{std::in_place};
  // record_ is declared after holder_, so it binds to the record already constructed in place.
  MidiStreamerConfiguration& record_ = *holder_;
};

TEST_F(MidiStreamerConfigurationTest, RenderPortsAreNumberedFromOneWithoutALimit) {
  SetRenderPorts({u"Kestrel MIDI Out", u"Kestrel Thru"});
  const MidiConfigurationBlock& b = record_.Block();
  ASSERT_EQ(b.NumRenderPorts, 2u);
  EXPECT_EQ(Names(b.RenderPortNames, 2), (std::vector<std::u16string>{u"Kestrel MIDI Out", u"Kestrel Thru"}));
  EXPECT_EQ(Values(b.RenderPortGroupIDs, 2), (std::vector<LONG>{1, 2}));
  // A MaxBytesPerSec of 0 means no limit; the dump prints it as Unlimited.
  EXPECT_EQ(b.RenderPortMaxBytesPerSec[0], 0u);
  EXPECT_EQ(b.RenderPortMaxBytesPerSec[1], 0u);
  // A null name array is rejected and leaves the two ports set above in place.
  EXPECT_EQ(record_.SetRenderPorts(1, nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(record_.Block().NumRenderPorts, 2u);
}

TEST_F(MidiStreamerConfigurationTest, PortValueSettersCopyAtMostThePortCount) {
  SetRenderPorts({u"A", u"B", u"C"});
  const PCWSTR capture[] = {u"In"};
  // One real capture port and no spies, so the capture value setter has exactly one slot.
  ASSERT_EQ(record_.SetCapturePorts(1, capture, 0, nullptr), STATUS_SUCCESS);
  const LONG groups[] = {7, 8, 9, 10};
  const ULONG limits[] = {3125, 0, 1000, 5};
  const struct {
    const char* setter;
    ULONG (*call)(MidiStreamerConfiguration&, ULONG, const LONG*, const ULONG*);
    ULONG count;
    ULONG copied;
  } cases[] = {
      {"render group ids, fewer values", [](MidiStreamerConfiguration& r, ULONG n, const LONG* g, const ULONG*) {
         return r.SetRenderGroupIds(n, g);
       }, 2, 2},
      {"render group ids, more values", [](MidiStreamerConfiguration& r, ULONG n, const LONG* g, const ULONG*) {
         return r.SetRenderGroupIds(n, g);
       }, 4, 3},
      {"render limits", [](MidiStreamerConfiguration& r, ULONG n, const LONG*, const ULONG* l) {
         return r.SetRenderMaxBytesPerSec(n, l);
       }, 4, 3},
      {"capture group ids", [](MidiStreamerConfiguration& r, ULONG n, const LONG* g, const ULONG*) {
         return r.SetCaptureGroupIds(n, g);
       }, 4, 1},
      {"no values", [](MidiStreamerConfiguration& r, ULONG n, const LONG*, const ULONG*) {
         return r.SetRenderGroupIds(n, nullptr);
       }, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    // Each setter returns how many values it copied, which is the smaller of the given count and
    // the port count. For example, 4 group IDs against 3 render ports copy 3, and 4 against 1
    // capture port copy 1. A null array copies none and, as checked below, leaves the render group
    // IDs 7, 8, 9 unchanged.
    EXPECT_EQ(c.call(record_, c.count, groups, limits), c.copied);
  }
  const MidiConfigurationBlock& b = record_.Block();
  EXPECT_EQ(Values(b.RenderPortGroupIDs, 3), (std::vector<LONG>{7, 8, 9}));
  EXPECT_EQ(std::vector<ULONG>(b.RenderPortMaxBytesPerSec, b.RenderPortMaxBytesPerSec + 3),
            (std::vector<ULONG>{3125, 0, 1000}));
  EXPECT_EQ(b.CapturePortGroupIDs[0], 7);
}

TEST_F(MidiStreamerConfigurationTest, CapturePortsGetTheirGroupIdsAndSpyPortsMirrorTheRenderPorts) {
  const struct {
    const char* rule;
    std::vector<PCWSTR> render;
    std::vector<PCWSTR> real;
    ULONG spyCount;
    std::vector<PCWSTR> spyNames;  // empty: none given
    NTSTATUS status;
    std::vector<std::u16string> names;
    std::vector<LONG> groups;
  } cases[] = {
      {"two real ports and two spies", {u"X", u"Y"}, {u"A", u"B"}, 2, {}, STATUS_SUCCESS,
       {u"A", u"B", u"X", u"Y"}, {100, 101, -202, -203}},
      {"spies with their own names", {u"X", u"Y"}, {u"A"}, 2, {u"Spy X", u"Spy Y"}, STATUS_SUCCESS,
       {u"A", u"Spy X", u"Spy Y"}, {100, -201, -202}},
      {"a real port named like its render port shares its group", {u"Keys", u"Pads"}, {u"Keys", u"Drums"}, 0, {},
       STATUS_SUCCESS, {u"Keys", u"Drums"}, {1, 101}},
      {"names match only at the same index", {u"Keys", u"Pads"}, {u"Pads", u"Keys"}, 0, {}, STATUS_SUCCESS,
       {u"Pads", u"Keys"}, {100, 101}},
      {"fewer spies than render ports take the render names", {u"X", u"Y", u"Z"}, {u"A"}, 2, {u"S1", u"S2"},
       STATUS_INVALID_PARAMETER, {u"A", u"X", u"Y"}, {100, -201, -202}},
      // A spy past the render ports has no render port to mirror.
      {"more spies than render ports", {u"X"}, {}, 2, {u"S1", u"S2"}, STATUS_INVALID_PARAMETER, {u"X", u""},
       {-200, -201}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // Clear starts each case from an empty record, so ports left from the previous case can't take
    // part in name matching.
    record_.Clear();
    SetRenderPorts(c.render);
    // In these cases, the given spy names are used only when the spy count equals the render port
    // count. Otherwise the spies take the render names, and a spy past the last render port gets
    // an empty name. The call then returns STATUS_INVALID_PARAMETER, yet still records every port.
    const NTSTATUS status = record_.SetCapturePorts(static_cast<ULONG>(c.real.size()), c.real.data(), c.spyCount,
                                                    c.spyNames.empty() ? nullptr : c.spyNames.data());
    EXPECT_EQ(status, c.status);
    const MidiConfigurationBlock& b = record_.Block();
    ASSERT_EQ(b.NumCapturePorts, c.names.size());
    EXPECT_EQ(b.HasSpyPorts, c.spyCount > 0 ? 1u : 0u);
    EXPECT_EQ(Names(b.CapturePortNames, b.NumCapturePorts), c.names);
    EXPECT_EQ(Values(b.CapturePortGroupIDs, b.NumCapturePorts), c.groups);
  }
}

TEST_F(MidiStreamerConfigurationTest, HidingNegatesPositiveGroupIdsAndReportsBadIndexes) {
  SetRenderPorts({u"A", u"B", u"C"});
  const PCWSTR capture[] = {u"In 1", u"In 2"};
  // Two real ports plus three spies make five capture ports.
  ASSERT_EQ(record_.SetCapturePorts(2, capture, 3, nullptr), STATUS_SUCCESS);
  const ULONG renderIndexes[] = {0, 7, 2, 2};
  const ULONG captureIndexes[] = {1, 4};
  // Index 7 is out of range, so the call reports STATUS_INVALID_PARAMETER, yet ports 0 and 2 are
  // still hidden. The repeated 2 leaves -3 as it is, because only positive IDs are negated.
  EXPECT_EQ(record_.HideRenderPorts(4, renderIndexes), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(record_.HideCapturePorts(2, captureIndexes), STATUS_SUCCESS);
  EXPECT_EQ(record_.HideRenderPorts(1, nullptr), STATUS_INVALID_PARAMETER);
  const MidiConfigurationBlock& b = record_.Block();
  EXPECT_EQ(Values(b.RenderPortGroupIDs, 3), (std::vector<LONG>{-1, 2, -3}));
  // Capture port 1 goes from 101 to -101, while spy port 4 was already -204 and stays so; the null
  // index array changed nothing.
  EXPECT_EQ(Values(b.CapturePortGroupIDs, 5), (std::vector<LONG>{100, -101, -202, -203, -204}));
}

TEST_F(MidiStreamerConfigurationTest, CopiesKeepTheirArraysAndChangedContentGetsANewId) {
  record_.SetConfigurationId(0);
  SetRenderPorts({u"Out"});
  const PCWSTR capture[] = {u"In"};
  ASSERT_EQ(record_.SetCapturePorts(1, capture, 1, nullptr), STATUS_SUCCESS);
  MidiConfigurationBlock copy;
  record_.CopyBlock(&copy);

  // The product tables name the ports again at every power-up: the same names change nothing.
  const auto held = PoolUsageOf(kArrayTag).blocks;
  SetRenderPorts({u"Out"});
  ASSERT_EQ(record_.SetCapturePorts(1, capture, 1, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(record_.Block().ConfigurationID, 0u);
  // Repeating the same names keeps ConfigurationID at 0 and allocates no new array blocks.
  EXPECT_EQ(PoolUsageOf(kArrayTag).blocks, held);

  SetRenderPorts({u"Kestrel Out"});
  const ULONG hidden[] = {0};
  ASSERT_EQ(record_.HideCapturePorts(1, hidden), STATUS_SUCCESS);
  // Changed content gives the record a new ID, different from the one the copy took.
  EXPECT_NE(record_.Block().ConfigurationID, copy.ConfigurationID);
  // The copy still reads the old name and group IDs after the record's arrays changed.
  EXPECT_EQ(std::u16string(copy.RenderPortNames[0]), u"Out");
  EXPECT_EQ(copy.CapturePortGroupIDs[0], 100);
  EXPECT_EQ(copy.RenderPortGroupIDs[0], 1);
  record_.Clear();
  // Even after Clear, the copy's spy port still carries the render name Out, while the record's ID
  // is back to EMPTY_CONFIGURATION_ID.
  EXPECT_EQ(std::u16string(copy.CapturePortNames[1]), u"Out");
  EXPECT_EQ(record_.Block().ConfigurationID, EMPTY_CONFIGURATION_ID);
}

TEST_F(MidiStreamerConfigurationTest, FailedAllocationsLeaveTheRecordAsItWas) {
  SetRenderPorts({u"Out"});
  // These arrays are static so that the capture-less lambdas below can use them and still convert
  // to the plain function pointers SetterCase holds.
  static const PCWSTR names[] = {u"A", u"B"};
  static const ULONG hidden[] = {0};
  const ConfigurationTesting::SetterCase<MidiStreamerConfiguration> cases[] = {
      {"SetRenderPorts", [](MidiStreamerConfiguration& r) { return r.SetRenderPorts(2, names); }},
      {"SetCapturePorts", [](MidiStreamerConfiguration& r) { return r.SetCapturePorts(2, names, 1, nullptr); }},
      {"HideRenderPorts (a fresh copy of a handed-out array)",
       [](MidiStreamerConfiguration& r) { return r.HideRenderPorts(1, hidden); }},
  };
  // For each setter, one to three allocations under kArrayTag are made to fail. Each call must
  // return STATUS_INSUFFICIENT_RESOURCES and leave both the block bytes and the pool's block count
  // as they were.
  ConfigurationTesting::ExpectFailedAllocationsLeaveTheRecord(record_, kArrayTag, cases);
}

}  // namespace
