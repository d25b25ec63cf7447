// The level meters of one direction: one unsigned peak per channel, raised by MeasurePeaks and
// cleared by whoever reads them. Allocated only while configuring.
#pragma once

#include "Platform/Base/Types.h"

class PeakArray {
 public:
  PeakArray() = default;
  PeakArray(const PeakArray&) = delete;
  PeakArray& operator=(const PeakArray&) = delete;
  ~PeakArray() { Free(); }

  // Frees the old array and allocates `count` zeroed peaks; on failure the count becomes 0.
  // No peaks need no memory: 0 answers true.
  bool Allocate(ULONGLONG count);
  void Free();

  ULONG* GetPeaks() { return peaks_; }
  ULONGLONG GetCount() const { return count_; }

 private:
  ULONG* peaks_ = nullptr;
  ULONGLONG count_ = 0;
};
