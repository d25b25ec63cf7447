// Property requests from user mode as KS answers them for a wave filter: KS's own pin and topology
// properties, the filter's automation table, and the data intersection with the caller's range
// list handed to the audio intersect handler (through a device that answers rates, and through a
// filter without device, which must refuse).
//
// The same bytes also go to a MIDI filter (its synthesizer clock, the synthesizer nodes' table and
// the MIDI pins' intersection) and to the event lookup an enable request makes in the wave
// filter's table.
//
// Input: a byte b (the data buffer is 2 x b bytes, so empty, short and long buffers all occur),
// then the request itself.
#include "Device/Streaming/KernelStreaming/AudioFilter.h"
#include "Device/Streaming/KernelStreaming/AudioFilterFactory.h"
#include "Device/Streaming/KernelStreaming/MidiFilter.h"
#include "Device/Streaming/KernelStreaming/MidiFilterFactory.h"
#include "Device/Streaming/KernelStreaming/MidiPin.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsRequests.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Rate source for the device path: never busy, device and configuration both at 48000 Hz, and any
// rate from 44100 to 192000 inclusive accepted, the same span the offered ranges give.
struct FixedRates : AudioRateSource {
  bool IsDeviceBusy() override { return false; }
  ULONG GetDeviceSampleRate() override { return 48000; }
  ULONG GetConfigurationSampleRate() override { return 48000; }
  bool IsSampleRateSupported(ULONG rate) override { return rate >= 44100 && rate <= 192000; }
};
// One instance with static storage, because the intersect handler is a plain function pointer and
// has no context argument that could carry it.
FixedRates rates;

// Ignores the context, IRP and pin arguments. It treats the offered range as an audio range, which
// holds because every range this pin lists comes from ranges[], then passes it with the caller's
// range and buffer to IntersectAudioRange.
NTSTATUS IntersectWithDevice(PVOID, PIRP, KSP_PIN*, PKSDATARANGE caller, PKSDATARANGE offered, ULONG bufferSize,
                             PVOID data, PULONG dataSize) {
  return IntersectAudioRange(&rates, caller, *reinterpret_cast<const KSDATARANGE_AUDIO*>(offered), bufferSize, data,
                             dataSize);
}

// A PCM range whose FormatSize covers the whole KSDATARANGE_AUDIO, so the audio fields count: up
// to 8 channels, 16 to 32 bits per sample, 44100 to 192000 Hz.
KSDATARANGE_AUDIO Range(const GUID& specifier) {
  return KSDATARANGE_AUDIO{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                            specifier},
                           8, 16, 32, 44100, 192000};
}

// Two ranges that differ only in specifier: WAVEFORMATEX and DSOUND.
const KSDATARANGE_AUDIO ranges[] = {Range(KSDATAFORMAT_SPECIFIER_WAVEFORMATEX), Range(KSDATAFORMAT_SPECIFIER_DSOUND)};
// The pin descriptor takes an array of non-const PKSDATARANGE, so the pointers to the const ranges
// are cast.
const PKSDATARANGE rangePointers[] = {const_cast<PKSDATARANGE>(&ranges[0].DataRange),
                                      const_cast<PKSDATARANGE>(&ranges[1].DataRange)};
// One standard interface set. It also serves as the medium list, since KSPIN_INTERFACE and
// KSPIN_MEDIUM are both KSIDENTIFIER.
const KSPIN_INTERFACE interfaces[] = {{KSINTERFACESETID_Standard, 0, 0}};

KSPIN_DESCRIPTOR_EX Pin(PFNKSINTERSECTHANDLEREX handler, KSPIN_DATAFLOW flow) {
  // Starts zeroed, so every field not set below (dispatch, automation table, flags and the rest)
  // is null or zero.
  KSPIN_DESCRIPTOR_EX pin{};
  pin.PinDescriptor.InterfacesCount = 1;
  pin.PinDescriptor.Interfaces = interfaces;
  pin.PinDescriptor.MediumsCount = 1;
  pin.PinDescriptor.Mediums = interfaces;
  pin.PinDescriptor.DataRangesCount = 2;
  pin.PinDescriptor.DataRanges = rangePointers;
  pin.PinDescriptor.DataFlow = flow;
  pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
  pin.PinDescriptor.Category = &KSCATEGORY_AUDIO;
  pin.InstancesPossible = 1;
  pin.IntersectHandler = handler;
  return pin;
}

// Pin 0 is an output pin answered through the fixed-rate device. Pin 1 is an input pin answered by
// AudioFilterFactory::IntersectCapture.
const KSPIN_DESCRIPTOR_EX pins[] = {Pin(IntersectWithDevice, KSPIN_DATAFLOW_OUT),
                                    Pin(AudioFilterFactory::IntersectCapture, KSPIN_DATAFLOW_IN)};
const GUID categories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const KSNODE_DESCRIPTOR nodes[] = {{nullptr, &KSNODETYPE_ADC, nullptr}};
// Connections are from node, from pin, to node, to pin: filter pin 1 feeds ADC node 0 at its pin
// 1, and node 0 pin 0 feeds filter pin 0.
const KSTOPOLOGY_CONNECTION connections[] = {{KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 0}};
// No dispatch table. The counts must match the arrays they go with: 2 pins, 2 categories, 1 node,
// 2 connections.
const KSFILTER_DESCRIPTOR filter = {nullptr, &AudioFilter::Automation, KSFILTER_DESCRIPTOR_VERSION, 0,
                                    &AudioFilterFactory::ReferenceGuid, 2, sizeof(KSPIN_DESCRIPTOR_EX), pins,
                                    2, categories, 1, sizeof(KSNODE_DESCRIPTOR), nodes, 2, connections,
                                    &AudioFilter::ComponentId};

const KSDATARANGE_MUSIC musicRanges[] = {
    {{sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI, KSDATAFORMAT_SPECIFIER_NONE},
     KSMUSIC_TECHNOLOGY_PORT, 0, 0, 0xFFFF},
    {{sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC,
      KSDATAFORMAT_SPECIFIER_NONE},
     KSMUSIC_TECHNOLOGY_PORT, 0, 0, 0xFFFF}};
const PKSDATARANGE musicRangePointers[] = {const_cast<PKSDATARANGE>(&musicRanges[0].DataRange),
                                           const_cast<PKSDATARANGE>(&musicRanges[1].DataRange)};

// Reuses Pin with the MIDI intersect handler and swaps in the music ranges; the range count of 2
// still matches. Allows four instances.
KSPIN_DESCRIPTOR_EX MidiPinDescriptor(KSPIN_DATAFLOW flow) {
  KSPIN_DESCRIPTOR_EX pin = Pin(MidiPin::Intersect, flow);
  pin.PinDescriptor.DataRanges = musicRangePointers;
  pin.InstancesPossible = 4;
  return pin;
}

const KSPIN_DESCRIPTOR_EX midiPins[] = {MidiPinDescriptor(KSPIN_DATAFLOW_IN), MidiPinDescriptor(KSPIN_DATAFLOW_OUT)};
// Two synthesizer nodes share one automation table. The MIDI filter reuses the categories, the
// connections, which name only node 0, and the wave filter's ComponentId.
const KSNODE_DESCRIPTOR synthNodes[] = {{&MidiFilter::SynthNodeAutomation, &KSNODETYPE_SYNTHESIZER, nullptr},
                                        {&MidiFilter::SynthNodeAutomation, &KSNODETYPE_SYNTHESIZER, nullptr}};
const KSFILTER_DESCRIPTOR midiFilter = {nullptr, &MidiFilter::Automation, KSFILTER_DESCRIPTOR_VERSION, 0,
                                        &MidiFilterFactory::ReferenceGuid, 2, sizeof(KSPIN_DESCRIPTOR_EX), midiPins,
                                        2, categories, 2, sizeof(KSNODE_DESCRIPTOR), synthNodes, 2, connections,
                                        &AudioFilter::ComponentId};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // From 0 to 510 bytes; for example, b = 3 gives 6.
  const ULONG outputSize = 2u * data[0];
  // Exactly the caller's lengths, so a read or write beyond them is caught.
  std::vector<unsigned char> input(data + 1, data + size);
  // Filled with 0xA5, so bytes an answer leaves unwritten are not zero.
  std::vector<unsigned char> output(outputSize, 0xA5);
  IRP irp{};
  IO_STACK_LOCATION stack{};
  // The current stack location points at a zeroed stack, so code reading it finds one.
  irp.Tail.Overlay.CurrentStackLocation = &stack;
  irp.RequestorMode = UserMode;
  const std::vector<ULONG> instances = {0, 0};
  const Platform::Ks::RequestTarget target{&filter, nullptr, &instances, &irp, nullptr};
  ULONG_PTR information = 0;
  const NTSTATUS status =
      Platform::Ks::AnswerPropertyRequest(target, input.empty() ? nullptr : input.data(), static_cast<ULONG>(input.size()),
                                          output.empty() ? nullptr : output.data(), outputSize, &information);
  // Only a success must fit its buffer; a failing status is not checked against the size.
  FUZZ_CHECK(!NT_SUCCESS(status) || information <= outputSize, "success reports %zu bytes in a buffer of %u",
             static_cast<size_t>(information), outputSize);
  // A fresh buffer, so the MIDI answer never reads the wave answer's bytes.
  std::vector<unsigned char> midiOutput(outputSize, 0xA5);
  const Platform::Ks::RequestTarget midiTarget{&midiFilter, nullptr, &instances, &irp, nullptr};
  const NTSTATUS midiStatus = Platform::Ks::AnswerPropertyRequest(
      midiTarget, input.empty() ? nullptr : input.data(), static_cast<ULONG>(input.size()),
      midiOutput.empty() ? nullptr : midiOutput.data(), outputSize, &information);
  FUZZ_CHECK(!NT_SUCCESS(midiStatus) || information <= outputSize, "MIDI success reports %zu bytes in a buffer of %u",
             static_cast<size_t>(information), outputSize);
  // Starts null, so the check below sees whether the lookup set it.
  const KSEVENT_ITEM* item = nullptr;
  const NTSTATUS found = Platform::Ks::FindEventItem(filter.AutomationTable, input.empty() ? nullptr : input.data(),
                                                     static_cast<ULONG>(input.size()), &item);
  FUZZ_CHECK(NT_SUCCESS(found) == (item != nullptr), "event lookup answered 0x%08X with item %p",
             static_cast<unsigned>(found), static_cast<const void*>(item));
  return 0;
}
