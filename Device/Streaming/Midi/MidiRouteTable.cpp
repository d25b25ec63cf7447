/*
 * Keeps the thru-route masks within bounds: Resize refuses counts past MaxPorts and clears every
 * route, and Set ignores any port outside the current counts.
 */
#include "Device/Streaming/Midi/MidiRouteTable.h"

bool MidiRouteTable::Resize(ULONG rows, ULONG columns) {
  if (rows > MaxPorts || columns > MaxPorts) return false;
  bool empty = rows == 0 || columns == 0;
  rows_ = empty ? 0 : rows;
  columns_ = empty ? 0 : columns;
  for (ULONG& mask : masks_) mask = 0;
  return true;
}

void MidiRouteTable::Set(ULONG row, ULONG column, bool on) {
  if (row >= rows_ || column >= columns_) return;
  if (on) {
    masks_[row] |= 1u << column;
  } else {
    masks_[row] &= ~(1u << column);
  }
}
