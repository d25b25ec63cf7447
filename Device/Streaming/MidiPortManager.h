// The MIDI port manager as the device model reaches it: the MIDI configuration it holds and the
// port counts its render queues are built for.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

struct MidiConfigurationBlock;

class MidiPortManager {
 public:
  virtual ~MidiPortManager() = default;

  // Copies the configuration; E_FAIL while none is set.
  virtual HRESULT GetConfiguration(MidiConfigurationBlock* configuration) = 0;
  // E_FAIL when the engine refuses it.
  virtual HRESULT SetConfiguration(const MidiConfigurationBlock& configuration) = 0;
  virtual NTSTATUS SetPortCounts(ULONG renderCount, ULONG captureCount) = 0;
};
