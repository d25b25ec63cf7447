// The routing-matrix block the control filter exchanges with the device model: which rows and
// columns the request covers, then the whole 64 x 64 matrix of gains, row after row. Crosses to user
// mode, so its layout is fixed: the cell of row r and column c lies 16 + r x 512 + c x 8 bytes in.
#pragma once

#include "Platform/Base/Types.h"

#include <cstddef>

inline constexpr ULONG MatrixBlockRows = 64;
inline constexpr ULONG MatrixBlockColumns = 64;

struct MatrixBlock {
  ULONG FirstRow;
  ULONG RowCount;
  ULONG FirstColumn;
  ULONG CellCount;
  ULONGLONG Cells[MatrixBlockRows][MatrixBlockColumns];  // gains with 32 fraction bits
};
static_assert(offsetof(MatrixBlock, Cells) == 16);
static_assert(sizeof(MatrixBlock) == 16 + MatrixBlockRows * MatrixBlockColumns * 8);
