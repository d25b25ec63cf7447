// The context of an audio (and later MIDI) filter: its kernel-streaming filter, the count of its
// open pins, and the lists of its capture and render pins, which the device context asks whether
// the filter streams. Pin contexts answer through PinActivity.
#pragma once

#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Ks/KsFilter.h"

// What a pin's context tells its filter.
class PinActivity {
 public:
  // The pin's stream client exists and runs.
  virtual bool IsActive() = 0;

 protected:
  ~PinActivity() = default;
};

class FilterBase : public PoolObject {
 public:
  static constexpr ULONG ContextTag = PoolTag("PcNw");

  explicit FilterBase(PKSFILTER filter);
  // Frees the nodes of pins still listed.
  virtual ~FilterBase();
  FilterBase(const FilterBase&) = delete;
  FilterBase& operator=(const FilterBase&) = delete;

  // Filter Create: a new FilterBase in the filter's bag, made its Context.
  // STATUS_INSUFFICIENT_RESOURCES without memory, else the bag's answer.
  static NTSTATUS Attach(PKSFILTER filter);

  PKSFILTER Filter() const { return filter_; }

  // Push `pin` (whose Context is a PinActivity, or null) at the head; when the node cannot be had
  // the pin is not listed.
  void AddCapturePin(PKSPIN pin);
  void AddRenderPin(PKSPIN pin);
  void RemoveCapturePin(PKSPIN pin);
  void RemoveRenderPin(PKSPIN pin);
  // Some listed pin's context answers IsActive. Any level.
  bool HasActivePin();
  bool HasCapturePin(PKSPIN pin);
  // Asks KS to process the listed render pins again, and the capture pins too when `capturePins`,
  // later and at DISPATCH_LEVEL, so only for pins that process there. Any level.
  void AttemptProcessingLater(bool capturePins);

  void NotePinOpened() { InterlockedIncrement(&openPins_); }
  void NotePinClosed() { InterlockedDecrement(&openPins_); }
  LONG OpenPinCount() const { return openPins_; }

 private:
  struct PinNode {
    PinNode* Next;
    PKSPIN Pin;
  };

  static void FreeFromBag(PVOID base);
  void Push(PinNode** head, PKSPIN pin);
  void Remove(PinNode** head, PKSPIN pin);
  static void FreeList(PinNode* head);

  PKSFILTER filter_;
  volatile LONG openPins_ = 0;
  PinNode* capturePins_ = nullptr;
  PinNode* renderPins_ = nullptr;
  KSPIN_LOCK listLock_ = 0;
};
