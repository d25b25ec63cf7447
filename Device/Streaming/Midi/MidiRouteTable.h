// The engine's MIDI thru routes: one 32-bit mask per render port; bit k of row r sends what render
// port r plays to capture port k as well.
#pragma once

#include "Platform/Base/Types.h"

class MidiRouteTable {
 public:
  static constexpr ULONG MaxPorts = 32;

  // Refuses more than MaxPorts of either; otherwise takes both counts (both 0 when either is 0)
  // and clears every route.
  bool Resize(ULONG rows, ULONG columns);
  // Ports outside the counts are ignored.
  void Set(ULONG row, ULONG column, bool on);
  ULONG Row(ULONG row) const { return row < rows_ ? masks_[row] : 0; }
  ULONG Rows() const { return static_cast<ULONG>(rows_); }
  ULONG Columns() const { return static_cast<ULONG>(columns_); }

 private:
  ULONG masks_[MaxPorts] = {};
  ULONGLONG rows_ = 0;
  ULONGLONG columns_ = 0;
};
