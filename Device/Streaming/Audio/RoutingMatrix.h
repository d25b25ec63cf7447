// The gain matrix that mixes source channels (rows, at most 64) into destination channels
// (columns): a row-major block and a column-major copy kept equal to its transpose, and per row a
// bit saying it is an identity row (unity on its own column, 0 elsewhere) or a silent one (all 0),
// so routing can test a row with one bit instead of scanning its gains.
//
// Positions reach it from user mode through the control filter: every index and count is checked in
// 64-bit arithmetic before use, and a position outside the matrix changes nothing. The owner holds
// its spin lock around every call; only Resize allocates, and only while configuring.
#pragma once

#include "Device/Streaming/Configuration/SampleFormat.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

inline constexpr ULONGLONG RoutingMatrixMaxRows = 64;

class RoutingMatrix {
 public:
  enum FillPattern : ULONG {
    FillAll = 0,       // the gain everywhere
    FillDiagonal = 1,  // the gain where i = j
    FillEven = 2,      // the gain where i + j is even
    FillOdd = 3,       // the gain where i + j is odd
  };

  RoutingMatrix() = default;
  RoutingMatrix(const RoutingMatrix&) = delete;
  RoutingMatrix& operator=(const RoutingMatrix&) = delete;
  ~RoutingMatrix() { Free(); }

  // Rows above 64: false, the matrix unchanged. Otherwise rebuilds it: row i is an identity row
  // when i is below the column count, silent otherwise. 0 rows or columns give an empty matrix. A
  // failed allocation leaves it empty and answers false.
  bool Resize(ULONGLONG rows, ULONGLONG columns);
  // False, nothing changed, for a position outside the matrix.
  bool Set(ULONGLONG row, ULONGLONG column, SampleGain gain);
  // Copies `count` gains into the row from `firstColumn`; E_FAIL, nothing changed, when they do not
  // fit.
  HRESULT SetRow(ULONGLONG row, const SampleGain* gains, ULONGLONG firstColumn, ULONGLONG count);
  // Sets a block (relative indices i, j) to the gain by `pattern`; false, nothing changed, when the
  // block does not lie inside the matrix or the pattern is unknown.
  bool FillBlock(ULONGLONG firstRow, ULONGLONG rowCount, ULONGLONG firstColumn, ULONGLONG columnCount, ULONG pattern,
                 SampleGain gain);
  void Free();

  ULONGLONG GetRowCount() const { return rowCount_; }
  ULONGLONG GetColumnCount() const { return columnCount_; }
  // Row or column of gains; callers keep inside the counts.
  const SampleGain* Row(ULONGLONG row) const { return rows_[row]; }
  const SampleGain* Column(ULONGLONG column) const { return columns_[column]; }
  bool IsIdentityRow(ULONGLONG row) const { return row < 64 && (identityRows_ >> row & 1) != 0; }
  bool IsSilentRow(ULONGLONG row) const { return row < 64 && (silentRows_ >> row & 1) != 0; }
  ULONGLONG GetIdentityRows() const { return identityRows_; }
  ULONGLONG GetSilentRows() const { return silentRows_; }

 private:
  bool Contains(ULONGLONG first, ULONGLONG count, ULONGLONG total) const {
    return count <= total && first <= total - count;
  }
  void Store(ULONGLONG row, ULONGLONG column, SampleGain gain);
  void UpdateRowBits(ULONGLONG row);

  SampleGain** rows_ = nullptr;     // row pointers, then the row-major block, one allocation
  SampleGain** columns_ = nullptr;  // column pointers, then the column-major block
  ULONGLONG rowCount_ = 0;
  ULONGLONG columnCount_ = 0;
  ULONGLONG identityRows_ = 0;
  ULONGLONG silentRows_ = 0;
};
