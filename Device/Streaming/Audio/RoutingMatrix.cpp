/*
 * Keeps the routing gains twice, in a row-major block and in a column-major one, each with its own
 * pointer table in one pool allocation. Every write goes through Store, which updates both copies.
 * UpdateRowBits then recomputes the touched row's identity and silent bits from the row-major
 * copy. Until Resize succeeds both counts are 0, so no position lies inside and nothing is
 * written.
 */
#include "Device/Streaming/Audio/RoutingMatrix.h"

#include "Device/Streaming/Audio/AudioPoolTags.h"
#include "Device/Streaming/Support/PoolObject.h"

namespace {

// `lines` pointers, each to `length` gains of one zeroed block that follows them; null when the
// size does not fit or the pool is exhausted.
SampleGain** AllocateLines(ULONGLONG lines, ULONGLONG length) {
  ULONGLONG cells = 0;
  ULONGLONG bytes = 0;
  // Each product and the final sum are checked: 2 lines of 3 gains need 6 gains plus 2 pointers.
  if (__builtin_mul_overflow(lines, length, &cells)) return nullptr;
  if (__builtin_mul_overflow(cells, sizeof(SampleGain), &bytes)) return nullptr;
  ULONGLONG pointerBytes = 0;
  if (__builtin_mul_overflow(lines, sizeof(SampleGain*), &pointerBytes)) return nullptr;
  if (__builtin_add_overflow(bytes, pointerBytes, &bytes)) return nullptr;
  auto** pointers = static_cast<SampleGain**>(AllocateZeroed(NonPagedPool, bytes, RoutingTag));
  if (pointers == nullptr) return nullptr;
  auto* block = reinterpret_cast<SampleGain*>(pointers + lines);
  for (ULONGLONG i = 0; i < lines; ++i) pointers[i] = block + i * length;
  return pointers;
}

}  // namespace

bool RoutingMatrix::Resize(ULONGLONG rows, ULONGLONG columns) {
  // Checked before Free, so a refused size keeps the old matrix.
  if (rows > RoutingMatrixMaxRows) return false;
  Free();
  if (rows == 0 || columns == 0) return true;
  rows_ = AllocateLines(rows, columns);
  // The transpose: one line per column, each holding one gain per row.
  columns_ = AllocateLines(columns, rows);
  if (rows_ == nullptr || columns_ == nullptr) {
    // Frees whichever allocation succeeded; the counts are still 0 here.
    Free();
    return false;
  }
  rowCount_ = rows;
  columnCount_ = columns;
  for (ULONGLONG i = 0; i < rows; ++i) {
    // With 3 rows and 2 columns, rows 0 and 1 get unity at (0,0) and (1,1), and row 2 gets none.
    if (i < columns) Store(i, i, SAMPLE_GAIN_UNITY);
    UpdateRowBits(i);
  }
  return true;
}

bool RoutingMatrix::Set(ULONGLONG row, ULONGLONG column, SampleGain gain) {
  if (row >= rowCount_ || column >= columnCount_) return false;
  Store(row, column, gain);
  UpdateRowBits(row);
  return true;
}

HRESULT RoutingMatrix::SetRow(ULONGLONG row, const SampleGain* gains, ULONGLONG firstColumn, ULONGLONG count) {
  if (row >= rowCount_) return E_FAIL;
  // Contains tests count before subtracting, so total - count cannot wrap: first 3, count 2, total
  // 4 fails.
  if (!Contains(firstColumn, count, columnCount_)) return E_FAIL;
  if (gains == nullptr && count != 0) return E_FAIL;
  // All checks precede the first Store, so a refused call writes nothing.
  for (ULONGLONG j = 0; j < count; ++j) Store(row, firstColumn + j, gains[j]);
  UpdateRowBits(row);
  return 0;
}

bool RoutingMatrix::FillBlock(ULONGLONG firstRow, ULONGLONG rowCount, ULONGLONG firstColumn, ULONGLONG columnCount,
                              ULONG pattern, SampleGain gain) {
  if (!Contains(firstRow, rowCount, rowCount_) || !Contains(firstColumn, columnCount, columnCount_)) return false;
  if (pattern > FillOdd) return false;
  for (ULONGLONG i = 0; i < rowCount; ++i) {
    for (ULONGLONG j = 0; j < columnCount; ++j) {
      // i and j are relative to the block: FillDiagonal at (0,1) sets (0,1) and (1,2).
      const bool takesGain = pattern == FillAll || (pattern == FillDiagonal && i == j) ||
                             (pattern == FillEven && (i + j) % 2 == 0) || (pattern == FillOdd && (i + j) % 2 == 1);
      Store(firstRow + i, firstColumn + j, takesGain ? gain : SAMPLE_GAIN_SILENCE);
    }
    UpdateRowBits(firstRow + i);
  }
  return true;
}

void RoutingMatrix::Free() {
  if (rows_ != nullptr) ExFreePoolWithTag(rows_, RoutingTag);
  if (columns_ != nullptr) ExFreePoolWithTag(columns_, RoutingTag);
  rows_ = nullptr;
  columns_ = nullptr;
  rowCount_ = 0;
  columnCount_ = 0;
  identityRows_ = 0;
  silentRows_ = 0;
}

void RoutingMatrix::Store(ULONGLONG row, ULONGLONG column, SampleGain gain) {
  // Both copies change together so that Row and Column keep agreeing.
  rows_[row][column] = gain;
  columns_[column][row] = gain;
}

void RoutingMatrix::UpdateRowBits(ULONGLONG row) {
  bool silent = true;
  // A row with no diagonal cell inside the columns can never be an identity row.
  bool identity = row < columnCount_;
  for (ULONGLONG j = 0; j < columnCount_; ++j) {
    const SampleGain gain = rows_[row][j];
    if (gain != SAMPLE_GAIN_SILENCE) silent = false;
    if (gain != (j == row ? SAMPLE_GAIN_UNITY : SAMPLE_GAIN_SILENCE)) identity = false;
  }
  // The row is below 64, from Resize's limit and the callers' range checks, so the shift is
  // defined.
  const ULONGLONG bit = 1ULL << row;
  identityRows_ = identity ? identityRows_ | bit : identityRows_ & ~bit;
  silentRows_ = silent ? silentRows_ | bit : silentRows_ & ~bit;
}
