// One MIDI filter factory per MIDI port group, made at run time: kind 0 has a capture port only,
// kind 1 a render port only, kind 2 both. The factory builds the kernel-streaming description of
// the filter (render pins in the MIDI and DirectMusic formats, a capture pin delivering both, bridge
// pins, one synthesizer node per direction), registers it under a reference string formed from the
// port's name and writes the interface values. It lives in the kernel-streaming factory's bag.
#pragma once

#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"

class KsDeviceContext;

class MidiFilterFactory : public PoolObject {
 public:
  static constexpr ULONG FactoryTag = PoolTag("PcNw");
  static constexpr ULONG DescriptorTag = PoolTag("MFCx");
  // Reference GUID of every MIDI factory's descriptor.
  static constexpr GUID ReferenceGuid = Platform::GuidLiteral("456DC892-44B5-4220-9C43-87697C5A097C");
  static constexpr ULONG CaptureOnly = 0;
  static constexpr ULONG RenderOnly = 1;
  static constexpr ULONG CaptureAndRender = 2;

  // A registered factory in its kernel-streaming factory's bag; null when both ports are -1, the
  // kind is unknown, the device has no MIDI configuration, memory is short, or registering failed
  // (the half-made factory is destroyed, since nothing else would own it). A disabled factory of
  // the same kind, ports and reference string that a stop kept (a filter was open) is enabled
  // again instead, so a restart never publishes the port twice.
  static MidiFilterFactory* Create(KsDeviceContext& context, ULONG kind, LONG capturePort, LONG renderPort);
  // The device context's maker of MIDI factories.
  static NTSTATUS CreateForGroup(KsDeviceContext& context, ULONG kind, LONG renderPort, LONG capturePort);

  MidiFilterFactory(ULONG kind, LONG capturePort, LONG renderPort);
  // Frees the pin descriptors and the filter descriptor.
  virtual ~MidiFilterFactory();
  MidiFilterFactory(const MidiFilterFactory&) = delete;
  MidiFilterFactory& operator=(const MidiFilterFactory&) = delete;

  // Builds the descriptors and creates the kernel-streaming factory with its interfaces enabled;
  // S_OK or E_FAIL (also for a second call). The interface values are best effort.
  HRESULT Register(KsDeviceContext& context, PCWSTR portName);

  // The reference string of a port: up to 26 characters cleaned as for audio filters, then "I"
  // for kind 0 or "O" for kind 1.
  static void FormMidiReferenceString(PCWSTR portName, ULONG kind, WCHAR (&reference)[28]);

  // The MIDI factory of a kernel-streaming factory, or null for any other.
  static MidiFilterFactory* FromKsFactory(PKSFILTERFACTORY factory);

  PKSFILTERFACTORY KsFactory() const { return factory_; }
  bool IsEnabled() const { return enabled_ != 0; }
  void SetEnabled(bool enabled) { enabled_ = enabled ? 1 : 0; }
  LONG CapturePort() const { return capturePort_; }
  LONG RenderPort() const { return renderPort_; }
  ULONG Kind() const { return kind_; }
  const KSFILTER_DESCRIPTOR* Descriptor() const { return descriptor_; }

 private:
  static void FreeFromBag(PVOID factory);
  // Enables a kept factory that matches and answers it; null when there is none.
  static MidiFilterFactory* EnableKept(KsDeviceContext& context, ULONG kind, LONG capturePort, LONG renderPort,
                         const WCHAR (&reference)[28]);
  NTSTATUS BuildDescriptors();

  PKSFILTERFACTORY factory_ = nullptr;
  ULONG enabled_ = 0;
  LONG capturePort_;
  LONG renderPort_;
  ULONG kind_;
  WCHAR reference_[28] = {};
  KSFILTER_DESCRIPTOR* descriptor_ = nullptr;
  KSPIN_DESCRIPTOR_EX* pins_ = nullptr;
  ULONG pinCount_ = 0;
};
