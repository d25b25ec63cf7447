/*
 * Tests a region stored as a singly linked list of integer rectangles, whose nodes come from a
 * shared static pool of PoolSlots slots and spill over to the heap. The helpers turn a region into
 * its node list, a set of covered pixels, or a summed area, so each result can be checked against
 * plain geometry. The fixed cases pin down how empty rectangles are dropped, how rectangles are
 * split and merged, and how float input is rounded and saturated. A seeded random run checks every
 * operation against a std::set of pixels. Because the pool is static and shared by every test,
 * each test must return all of its nodes so that the pool counter checks stay valid.
 */
#include "Device/QvFramework/Renderer/RectListRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace QvTests {
namespace {

using Qv::RectListRegion;
using Rect = RectListRegion::Rect;
using Pixels = std::set<std::pair<LONG, LONG>>;

// Walks from GetFirst along next in stored order, so the vector comparisons also check the order
// in which the region keeps its nodes.
std::vector<Rect> RectsOf(const RectListRegion& region) {
  std::vector<Rect> rects;
  for (const RectListRegion::Node* node = region.GetFirst(); node != nullptr; node = node->next) {
    rects.push_back({node->left, node->top, node->right, node->bottom});
  }
  return rects;
}

// Rectangles are half-open, with right and bottom excluded, so {0, 0, 2, 1} yields (0, 0) and (1,
// 0). An empty or inverted rectangle yields no pixels.
Pixels PixelsOf(const std::vector<Rect>& rects) {
  Pixels pixels;
  for (const Rect& r : rects) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) pixels.insert({x, y});
    }
  }
  return pixels;
}

Pixels PixelsOf(const RectListRegion& region) { return PixelsOf(RectsOf(region)); }

// The sum equals the pixel count only when no two rectangles overlap, which is how the random test
// checks that rectangles stay disjoint.
LONG AreaOf(const RectListRegion& region) {
  LONG area = 0;
  for (const Rect& r : RectsOf(region)) area += (r.right - r.left) * (r.bottom - r.top);
  return area;
}

// Zero width, zero height and right < left are all dropped. GetBounds returns false and resets
// bounds to Rect{}, overwriting the {1, 2, 3, 4} it was given.
TEST(RectListRegion, IgnoresEmptyRectangles) {
  RectListRegion region;
  region.AddRect(10, 10, 10, 20);
  region.AddRect(10, 20, 30, 20);
  region.AddRect(30, 10, 20, 20);
  EXPECT_EQ(region.GetCount(), 0);
  Rect bounds{1, 2, 3, 4};
  EXPECT_FALSE(region.GetBounds(bounds));
  EXPECT_EQ(bounds, Rect{});
}

// The new rectangle is kept whole at the front of the list. The old one is cut into its part above
// y = 50 and its left strip at x < 50, and the overlap is dropped. Adding the same rectangle again
// adds no node.
TEST(RectListRegion, AddRectKeepsRectanglesDisjoint) {
  RectListRegion region;
  region.AddRect(0, 0, 100, 100);
  region.AddRect(50, 50, 150, 150);
  const std::vector<Rect> rects = RectsOf(region);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0], (Rect{50, 50, 150, 150}));
  EXPECT_EQ(rects[1], (Rect{0, 50, 50, 100}));
  EXPECT_EQ(rects[2], (Rect{0, 0, 100, 50}));
  region.AddRect(50, 50, 150, 150);
  EXPECT_EQ(region.GetCount(), 3);
  Rect bounds;
  EXPECT_TRUE(region.GetBounds(bounds));
  EXPECT_EQ(bounds, (Rect{0, 0, 150, 150}));
}

TEST(RectListRegion, SplitByAnEmptyRectangleRemovesNothingAndLeavesNoEmptyNode) {
  RectListRegion region;
  region.AddRect(10, 1, 16, 8);
  RectListRegion removed;
  // Both cutting rectangles are empty, one with zero height and one with zero width.
  region.SplitByRect({12, 3, 14, 3}, &removed);
  region.SplitByRect({12, 3, 12, 6});
  EXPECT_EQ(RectsOf(region), std::vector<Rect>{(Rect{10, 1, 16, 8})});
  EXPECT_EQ(removed.GetCount(), 0);
}

// The check compares pixels, not node layout, because Intersect may split rectangles differently
// from the original list.
TEST(RectListRegion, IntersectWithEmptyEmptiesAndWithCoverKeeps) {
  RectListRegion region;
  region.AddRect(0, 0, 10, 10);
  region.AddRect(5, 5, 20, 20);
  const Pixels before = PixelsOf(region);
  RectListRegion cover;
  cover.AddRect(-5, -5, 30, 30);
  region.Intersect(cover);
  EXPECT_EQ(PixelsOf(region), before);
  RectListRegion empty;
  region.Intersect(empty);
  EXPECT_EQ(region.GetCount(), 0);
}

// Each pair is given in both orders, for both horizontal and vertical neighbours. Coalesce must
// leave exactly one rectangle.
TEST(RectListRegion, CoalesceMergesSideBySideAndStackedRectangles) {
  const struct {
    Rect a;
    Rect b;
    Rect merged;
  } cases[] = {
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 20, 10}},
      {{10, 0, 20, 10}, {0, 0, 10, 10}, {0, 0, 20, 10}},
      {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 0, 10, 20}},
      {{0, 10, 10, 20}, {0, 0, 10, 10}, {0, 0, 10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.left << "," << c.a.top << " / " << c.b.left << "," << c.b.top);
    RectListRegion region;
    region.AddRect(c.a.left, c.a.top, c.a.right, c.a.bottom);
    region.AddRect(c.b.left, c.b.top, c.b.right, c.b.bottom);
    region.Coalesce();
    EXPECT_EQ(RectsOf(region), std::vector<Rect>{c.merged});
  }
}

// The offset is added to the origin, so {0, 0, 5, 5} moved by 8 spans 8..13 and overlaps 10..20. A
// rectangle that only touches the edge at x = 10 or x = 20 does not intersect. NaN and infinite
// input give false, while huge finite spans still hit.
TEST(RectListRegion, IntersectsIgnoresNegativeAreasAndTouchingEdges) {
  RectListRegion region;
  region.AddRect(10, 10, 20, 20);
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x, y, w, h, ox, oy;
    bool expected;
  } cases[] = {
      {12, 12, 2, 2, 0, 0, true},
      {-30, -30, 20, 20, 0, 0, false},
      {20, 10, 5, 5, 0, 0, false},
      {0, 0, 10, 30, 0, 0, false},
      {0, 0, 5, 5, 8, 8, true},
      {-5e15, -5e15, 1e16, 1e16, 0, 0, true},
      {NaN, 0, 10, 10, 0, 0, false},
      {0, 0, NaN, 30, 0, 0, false},
      {0, 0, 30, 30, NaN, 0, false},
      {INFINITY, 0, 10, 10, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h << " " << c.ox);
    EXPECT_EQ(region.Intersects(c.x, c.y, c.w, c.h, c.ox, c.oy), c.expected);
  }
}

TEST(RectListRegion, AddRectFRoundsAndSaturates) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x, y, w, h;
    Rect expected;
  } cases[] = {
      {1.4, 1.6, 2.5, 2.4, {1, 2, 4, 4}},
      {-5e15, -5e15, 1e16, 1e16, {INT32_MIN, INT32_MIN, -1, -1}},
      {0, 0, 1e16, 1e16, {0, 0, INT32_MAX, INT32_MAX}},
      {2e9, 2e9, 2e9, 2e9, {2000000000, 2000000000, INT32_MAX, INT32_MAX}},
      {NaN, 3, 4, 4, {0, 3, 4, 7}},
      {3, 3, NaN, 4, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h);
    RectListRegion region;
    region.AddRectF(c.x, c.y, c.w, c.h);
    Rect bounds;
    region.GetBounds(bounds);
    EXPECT_EQ(bounds, c.expected);
  }
}

TEST(RectListRegion, OffsetSaturatesAtTheEdges) {
  RectListRegion region;
  region.AddRect(INT32_MAX - 10, INT32_MIN, INT32_MAX, INT32_MIN + 10);
  // Each edge clamps on its own, leaving a zero-area rectangle that GetBounds still reports.
  region.Offset(100, -100);
  Rect bounds;
  ASSERT_TRUE(region.GetBounds(bounds));
  EXPECT_EQ(bounds, (Rect{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
}

TEST(RectListRegion, PoolHandsOutFiveHundredTwelveSlotsThenTheHeap) {
  std::vector<RectListRegion::Node*> nodes;
  // The extra allocation beyond PoolSlots comes from the heap. That is why freeing it leaves
  // freeCount at 0, while peak still records PoolSlots + 1.
  for (ULONG i = 0; i < RectListRegion::PoolSlots + 1; ++i) nodes.push_back(RectListRegion::AllocateNode());
  RectListRegion::PoolCounters counters = RectListRegion::GetPoolCounters();
  EXPECT_EQ(counters.capacity, RectListRegion::PoolSlots);
  EXPECT_EQ(counters.freeCount, 0u);
  EXPECT_EQ(counters.inUse, static_cast<LONG>(RectListRegion::PoolSlots + 1));
  RectListRegion::FreeNode(nodes.back());
  nodes.pop_back();
  counters = RectListRegion::GetPoolCounters();
  EXPECT_EQ(counters.freeCount, 0u);
  for (RectListRegion::Node* node : nodes) RectListRegion::FreeNode(node);
  counters = RectListRegion::GetPoolCounters();
  EXPECT_EQ(counters.freeCount, RectListRegion::PoolSlots);
  EXPECT_EQ(counters.inUse, 0);
  EXPECT_EQ(counters.peak, static_cast<LONG>(RectListRegion::PoolSlots + 1));
}

TEST(RectListRegion, PoolLockKeepsTheRingWholeUnderManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads create, coalesce, copy and destroy regions at the same time, so pool
    // allocations and frees from different threads interleave.
    threads.emplace_back([t] {
      for (int round = 0; round < 300; ++round) {
        RectListRegion region;
        for (LONG i = 0; i < 40; ++i) region.AddRect(i * 3, t, i * 3 + 5, t + 7 + (round % 3));
        region.Coalesce();
        RectListRegion copy;
        copy.AppendCopy(region);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const RectListRegion::PoolCounters counters = RectListRegion::GetPoolCounters();
  EXPECT_EQ(counters.inUse, 0);
  EXPECT_EQ(counters.freeCount, counters.capacity);
  // A ring broken by a race would hand out one slot twice.
  std::set<RectListRegion::Node*> slots;
  std::vector<RectListRegion::Node*> nodes;
  // Draining the pool must give capacity distinct pointers and leave freeCount at 0.
  for (ULONG i = 0; i < counters.capacity; ++i) nodes.push_back(RectListRegion::AllocateNode());
  for (RectListRegion::Node* node : nodes) slots.insert(node);
  EXPECT_EQ(slots.size(), counters.capacity);
  EXPECT_EQ(RectListRegion::GetPoolCounters().freeCount, 0u);
  // The nodes go back to the pool so later tests start with a full pool.
  for (RectListRegion::Node* node : nodes) RectListRegion::FreeNode(node);
}

// Every operation on small coordinates against a plain set of pixels.
TEST(RectListRegion, RandomOperationsMatchASetOfPixels) {
  // The fixed seed makes any failing step reproducible, and SCOPED_TRACE reports which step
  // failed.
  std::mt19937 random(20261212);
  // Coordinates fall in -2..15 and sizes in 0..7, so empty rectangles and negative coordinates
  // come up often.
  const auto coordinate = [&] { return static_cast<LONG>(random() % 18) - 2; };
  const auto randomRect = [&] {
    const LONG left = coordinate();
    const LONG top = coordinate();
    return Rect{left, top, left + static_cast<LONG>(random() % 8), top + static_cast<LONG>(random() % 8)};
  };
  {
    RectListRegion region;
    Pixels model;
    // AppendCopy can add overlapping rectangles, so the area check is skipped from then until the
    // next Clear.
    bool disjoint = true;
    for (int step = 0; step < 10000; ++step) {
      SCOPED_TRACE(step);
      const Rect r = randomRect();
      const Pixels inside = PixelsOf({r});
      // Out of 9, AddRect and Coalesce get 2 each. SplitByRect, Intersect, Offset and case 7 get 1
      // each. The default case clears the region on 1 in 16 of its hits.
      switch (random() % 9) {
        case 0:
        case 1:
          region.AddRect(r.left, r.top, r.right, r.bottom);
          model.insert(inside.begin(), inside.end());
          break;
        case 2: {
          RectListRegion removed;
          region.SplitByRect(r, random() % 2 ? &removed : nullptr);
          Pixels expectedRemoved;
          for (const auto& pixel : inside) {
            if (model.erase(pixel) != 0) expectedRemoved.insert(pixel);
          }
          // The region from SplitByRect is only compared when it is non-empty, because it is not
          // passed at all when the null pointer is chosen.
          if (removed.GetCount() > 0) {
            EXPECT_EQ(PixelsOf(removed), expectedRemoved);
          }
          break;
        }
        case 3: {
          RectListRegion other;
          other.AddRect(r.left, r.top, r.right, r.bottom);
          const Rect s = randomRect();
          other.AddRect(s.left, s.top, s.right, s.bottom);
          const Pixels otherPixels = PixelsOf(other);
          region.Intersect(other);
          Pixels kept;
          for (const auto& pixel : model) {
            if (otherPixels.count(pixel) != 0) kept.insert(pixel);
          }
          model = kept;
          break;
        }
        case 4: {
          const LONG dx = static_cast<LONG>(random() % 5) - 2;
          const LONG dy = static_cast<LONG>(random() % 5) - 2;
          region.Offset(dx, dy);
          Pixels moved;
          for (const auto& pixel : model) moved.insert({pixel.first + dx, pixel.second + dy});
          model = moved;
          break;
        }
        case 5:
        case 6:
          region.Coalesce();
          break;
        case 7:
          if (random() % 4 == 0) {
            RectListRegion other;
            other.AddRect(r.left, r.top, r.right, r.bottom);
            region.AppendCopy(other);
            model.insert(inside.begin(), inside.end());
            disjoint = false;
          } else {
            // The fractional origin plus the offset gives back r's integer corner. The model
            // expects true only for a covered pixel of r whose x and y are both non-negative.
            EXPECT_EQ(region.Intersects(r.left + 0.25, r.top - 0.25, r.right - r.left, r.bottom - r.top, -0.25, 0.25),
                      [&] {
                        for (const auto& pixel : inside) {
                          if (pixel.first >= 0 && pixel.second >= 0 && model.count(pixel) != 0) return true;
                        }
                        return false;
                      }());
          }
          break;
        default:
          if (random() % 16 == 0) {
            region.Clear();
            model.clear();
            disjoint = true;
          }
          break;
      }
      // ASSERT stops at the first step where the region and the model differ, so later steps do
      // not pile up follow-on failures.
      ASSERT_EQ(PixelsOf(region), model);
      if (disjoint) {
        ASSERT_EQ(AreaOf(region), static_cast<LONG>(model.size()));
      }
      Rect expectedBounds;
      if (!model.empty()) {
        // The bounds start inverted at the extremes so the first pixel sets them. Pixel x covers
        // up to x + 1, which is why right and bottom add 1.
        expectedBounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const auto& [x, y] : model) {
          expectedBounds = {std::min(expectedBounds.left, x), std::min(expectedBounds.top, y),
                            std::max(expectedBounds.right, x + 1), std::max(expectedBounds.bottom, y + 1)};
        }
      }
      Rect bounds;
      EXPECT_EQ(region.GetBounds(bounds), !model.empty());
      EXPECT_EQ(bounds, expectedBounds);
    }
  }
  // Every region in this test has been destroyed by now, so no pool node may still be in use.
  EXPECT_EQ(RectListRegion::GetPoolCounters().inUse, 0);
}

}  // namespace
}  // namespace QvTests
