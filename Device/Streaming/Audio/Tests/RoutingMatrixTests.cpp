/*
 * Checks RoutingMatrix and PeakArray against the sizes, contents, flags and pool use they should
 * have after each call. The fixture owns one matrix and frees it before KernelTest's teardown, so
 * the base teardown sees none of its blocks. Contents() reads every cell through the row-major
 * block and cross-checks it against the column-major copy, so each test that reads the matrix also
 * checks that the two copies agree. Resize sets the default gains and the identity and silent row
 * bitmasks. Set, SetRow and FillBlock must keep both copies and both bitmasks in step, and must
 * change nothing when any part of a request falls outside the matrix.
 */
#include "Device/Streaming/Audio/AudioPoolTags.h"
#include "Device/Streaming/Audio/PeakArray.h"
#include "Device/Streaming/Audio/RoutingMatrix.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Kernel::Testing::KernelTest;
// Gains are compared as raw SampleGain values, so these two constants name the only nonzero cells
// the tests write.
constexpr SampleGain kUnity = SAMPLE_GAIN_UNITY;
constexpr SampleGain kHalf = SAMPLE_GAIN_UNITY / 2;

using Gains = std::vector<std::vector<SampleGain>>;

class RoutingMatrixTest : public KernelTest {
 protected:
  void TearDown() override {
    matrix_.Free();  // before the pool check
    KernelTest::TearDown();
  }

  // The row-major block as rows, after checking that the column-major copy is its transpose.
  Gains Contents() {
    // Reads go through Row(i)[j], and each cell is then expected to equal Column(j)[i]; a write
    // that updated only one copy fails here at the first read.
    Gains rows(matrix_.GetRowCount(), std::vector<SampleGain>(matrix_.GetColumnCount()));
    for (ULONGLONG i = 0; i < matrix_.GetRowCount(); ++i) {
      for (ULONGLONG j = 0; j < matrix_.GetColumnCount(); ++j) {
        rows[i][j] = matrix_.Row(i)[j];
        EXPECT_EQ(matrix_.Column(j)[i], rows[i][j]) << "column copy at row " << i << ", column " << j;
      }
    }
    return rows;
  }

  RoutingMatrix matrix_;
};

// Resize(4, 2) puts unity on the own column of every row whose index is below the column count
// (rows 0 and 1), and leaves rows 2 and 3 all zero.
TEST_F(RoutingMatrixTest, ResizeMakesIdentityRowsBelowTheColumnCount) {
  ASSERT_TRUE(matrix_.Resize(4, 2));
  EXPECT_EQ(Contents(), (Gains{{kUnity, 0}, {0, kUnity}, {0, 0}, {0, 0}}));
  // Bit i of each bitmask stands for row i: 0b0011 marks rows 0 and 1 as identity, and 0b1100
  // marks rows 2 and 3 as silent.
  EXPECT_EQ(matrix_.GetIdentityRows(), 0b0011u);
  EXPECT_EQ(matrix_.GetSilentRows(), 0b1100u);

  ASSERT_TRUE(matrix_.Set(0, 1, kUnity));
  EXPECT_FALSE(matrix_.IsIdentityRow(0));
  EXPECT_FALSE(matrix_.IsSilentRow(0));
  // A nonzero gain clears a row's silent flag, but row 2 cannot become an identity row, because
  // with two columns it has no column of its own.
  ASSERT_TRUE(matrix_.Set(2, 0, kHalf));
  EXPECT_FALSE(matrix_.IsSilentRow(2));
  EXPECT_FALSE(matrix_.IsIdentityRow(2)) << "row 2 has no column of its own";
  // Writing the off-diagonal cell back to zero sets the identity flag again, so the flags follow
  // the row's contents rather than only ever being cleared.
  ASSERT_TRUE(matrix_.Set(0, 1, 0));
  EXPECT_TRUE(matrix_.IsIdentityRow(0));
  EXPECT_EQ(Contents(), (Gains{{kUnity, 0}, {0, kUnity}, {kHalf, 0}, {0, 0}}));
}

// A request for more than 64 rows is turned down before anything changes, while 64 × 64 fills all
// 64 identity bits and zero rows is accepted.
TEST_F(RoutingMatrixTest, ResizeRefusesMoreThan64Rows) {
  ASSERT_TRUE(matrix_.Resize(2, 2));
  EXPECT_FALSE(matrix_.Resize(65, 2));
  EXPECT_EQ(matrix_.GetRowCount(), 2u) << "the matrix stays as it was";
  EXPECT_TRUE(matrix_.Resize(64, 64));
  EXPECT_EQ(matrix_.GetIdentityRows(), ~0ULL);
  EXPECT_TRUE(matrix_.Resize(0, 5));
  EXPECT_EQ(matrix_.GetRowCount(), 0u);
}

TEST_F(RoutingMatrixTest, ResizeThatCannotBeHadLeavesAnEmptyMatrix) {
  // The rule applies to the requested size: 8 rows times 0x2000000000000001 columns already passes
  // 2^64 before the sample width is applied, so that product wraps instead of growing.
  const struct {
    const char* rule;
    ULONGLONG columns;
    ULONG failures;
  } cases[] = {
      {"the pool is exhausted", 4, 1},
      {"a size past 64 bits", 0x2000000000000001ULL, 0},
      {"a size past the pool", 0x0000100000000000ULL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_TRUE(matrix_.Resize(3, 3));
    // One RoutingTag allocation is set to fail for this case only; the call with zeros below turns
    // the failure off again before the checks run.
    if (c.failures != 0) Platform::Kernel::FailPoolAllocations(RoutingTag, c.failures);
    EXPECT_FALSE(matrix_.Resize(8, c.columns));
    Platform::Kernel::FailPoolAllocations(0, 0);
    // Unlike the 65-row refusal, these failures leave an empty matrix rather than the earlier 3 ×
    // 3 one.
    EXPECT_EQ(matrix_.GetRowCount(), 0u);
    EXPECT_EQ(matrix_.GetColumnCount(), 0u);
    // No RoutingTag block may remain, so the failed Resize must neither leak nor keep the old 3 ×
    // 3 block.
    EXPECT_EQ(Platform::Kernel::PoolUsageOf(RoutingTag).blocks, 0u);
  }
}

TEST_F(RoutingMatrixTest, PositionsOutsideTheMatrixChangeNothing) {
  ASSERT_TRUE(matrix_.Resize(2, 3));
  const Gains before = Contents();
  const SampleGain gains[] = {kHalf, kHalf, kHalf};
  constexpr ULONGLONG kHuge = 0xFFFFFFFFFFFFFFFFULL;
  // Set refuses a row or column index equal to or above its count, including the largest 64-bit
  // index.
  EXPECT_FALSE(matrix_.Set(2, 0, kHalf));
  EXPECT_FALSE(matrix_.Set(0, 3, kHalf));
  EXPECT_FALSE(matrix_.Set(kHuge, kHuge, kHalf));
  const struct {
    ULONGLONG row;
    ULONGLONG first;
    ULONGLONG count;
  } rows[] = {{2, 0, 1}, {0, 1, 3}, {0, 3, 1}, {0, kHuge, 2}, {0, 1, kHuge}, {kHuge, 0, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE("row " + std::to_string(r.row) + ", columns " + std::to_string(r.first) + " + " +
                 std::to_string(r.count));
    EXPECT_EQ(matrix_.SetRow(r.row, gains, r.first, r.count), E_FAIL);
  }
  const struct {
    ULONGLONG firstRow, rowCount, firstColumn, columnCount;
    ULONG pattern;
  } blocks[] = {{0, 3, 0, 1, 0}, {1, 0, 2, 2, 0}, {kHuge, 2, 0, 1, 0}, {0, 1, 1, kHuge, 0}, {0, 1, 0, 1, 4}};
  for (const auto& b : blocks) {
    SCOPED_TRACE("block at " + std::to_string(b.firstRow) + ", " + std::to_string(b.firstColumn));
    EXPECT_FALSE(matrix_.FillBlock(b.firstRow, b.rowCount, b.firstColumn, b.columnCount, b.pattern, kHalf));
  }
  EXPECT_EQ(Contents(), before);
  // The identity bitmask is unchanged as well, so a refused call leaves no flag half updated.
  EXPECT_EQ(matrix_.GetIdentityRows(), 0b11u);
}

TEST_F(RoutingMatrixTest, SetRowCopiesIntoTheRowAndItsColumns) {
  ASSERT_TRUE(matrix_.Resize(2, 4));
  const SampleGain gains[] = {kHalf, kUnity};
  // This writes row 1, columns 2 and 3, from gains[0] and gains[1]. Contents() then confirms that
  // the column-major copy took the same values.
  ASSERT_EQ(matrix_.SetRow(1, gains, 2, 2), 0);
  EXPECT_EQ(Contents(), (Gains{{kUnity, 0, 0, 0}, {0, kUnity, kHalf, kUnity}}));
  EXPECT_FALSE(matrix_.IsIdentityRow(1));
  // A zero count starting at the column count is accepted, whereas a count of 1 there is refused.
  ASSERT_EQ(matrix_.SetRow(1, gains, 4, 0), 0) << "nothing at the end is inside";
}

TEST_F(RoutingMatrixTest, FillBlockPatterns) {
  const struct {
    const char* rule;
    ULONG pattern;
    Gains after;
  } cases[] = {
      {"0: the gain everywhere", 0, {{kHalf, kHalf}, {kHalf, kHalf}}},
      {"1: the diagonal", 1, {{kHalf, 0}, {0, kHalf}}},
      {"2: i + j even", 2, {{kHalf, 0}, {0, kHalf}}},
      {"3: i + j odd, the two off-diagonal entries", 3, {{0, kHalf}, {kHalf, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_TRUE(matrix_.Resize(3, 3));
    // The block covers rows 1 and 2 and columns 0 and 1. Pattern indices i and j count from the
    // block's corner, so pattern 1 sets row 1 column 0 and row 2 column 1. Cells the pattern skips
    // are set to zero, which is why row 1 loses its unity at column 1.
    ASSERT_TRUE(matrix_.FillBlock(1, 2, 0, 2, c.pattern, kHalf));
    const Gains all = Contents();
    EXPECT_EQ(all[0], (std::vector<SampleGain>{kUnity, 0, 0})) << "row 0 is outside the block";
    EXPECT_EQ((Gains{{all[1][0], all[1][1]}, {all[2][0], all[2][1]}}), c.after);
    EXPECT_EQ(all[1][2], 0u);
    EXPECT_EQ(all[2][2], kUnity) << "column 2 is outside the block";
  }
  // Filling the whole matrix with gain 0 makes both rows silent and removes their identity flags.
  ASSERT_TRUE(matrix_.Resize(2, 2));
  ASSERT_TRUE(matrix_.FillBlock(0, 2, 0, 2, RoutingMatrix::FillAll, 0));
  EXPECT_EQ(matrix_.GetSilentRows(), 0b11u);
  EXPECT_EQ(matrix_.GetIdentityRows(), 0u);
}

class PeakArrayTest : public KernelTest {};

// A second Allocate must return six zeroed peaks, clearing the 7 written before, and must hold
// only one RoutingTag block, so the four-peak array was released.
TEST_F(PeakArrayTest, AllocateGivesZeroedPeaksAndFreesTheOld) {
  PeakArray peaks;
  ASSERT_TRUE(peaks.Allocate(4));
  peaks.GetPeaks()[3] = 7;
  ASSERT_TRUE(peaks.Allocate(6));
  EXPECT_EQ(peaks.GetCount(), 6u);
  EXPECT_EQ(std::vector<ULONG>(peaks.GetPeaks(), peaks.GetPeaks() + 6), std::vector<ULONG>(6, 0));
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(RoutingTag).blocks, 1u);

  Platform::Kernel::FailPoolAllocations(RoutingTag, 1);
  // A failed allocation does not keep the old array: count 0, null peaks, and no block left.
  EXPECT_FALSE(peaks.Allocate(2));
  EXPECT_EQ(peaks.GetCount(), 0u);
  EXPECT_EQ(peaks.GetPeaks(), nullptr);
  // The requested count is refused without an allocation attempt being counted.
  EXPECT_FALSE(peaks.Allocate(0x8000000000000000ULL)) << "the size wraps 64 bits";
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(RoutingTag).blocks, 0u);
}

}  // namespace
