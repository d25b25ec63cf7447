// Transfers from the device's MIDI input through the decoder (UsbMidiInput, which the engine's
// MIDI-input callback calls) into the capture queues of a port manager with its client registry
// and a reader on every capture port. Whatever the bytes: nothing past a transfer is read, every
// whole packet is counted once, and each reader reads back only bytes the transfers carried.
//
// Input: a byte whose low 2 bits give the capture ports (0 to 3) and whose bit 2 leaves the last
// reader off; then transfers, each a length byte (0 to 63 bytes kept) and that many bytes.
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/UsbMidiInput.h"
#include "Device/Streaming/Midi/UsbMidiPacket.h"
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Fuzz/KernelChecks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr ULONG MaxTransferBytes = 63;

class NoRenderQueues : public RenderPortQueueFactory {
 public:
  RenderPortQueue* CreateRenderPortQueue(MidiPortManager&, ULONG) override { return nullptr; }
};

class TakesNothingItself : public MidiCaptureListener {
 public:
  LONG IsListening(MidiReader*, LONGLONG, const UCHAR*, ULONG, bool) override { return 1; }
  void OnCaptureData(MidiReader*) override {}
  void OnCaptureConfiguration(MidiReader*, ULONG) override {}
};

struct Rig {
  DEVICE_OBJECT fdo{};
  TestKsDevice ks{&fdo, nullptr, nullptr};
  NoRenderQueues factory;
  TakesNothingItself listener;
  LONG groups[3] = {1, 2, 3};
  std::unique_ptr<MidiPortManager> manager;
  std::unique_ptr<MidiClientRegistry> registry;
  std::vector<MidiReader*> readers;
};

// Every byte a reader reads must be one the transfers carried in a packet's MIDI bytes.
void DrainReaders(Rig& rig, const std::vector<UCHAR>& carried) {
  for (MidiReader* reader : rig.readers) {
    for (int i = 0; i < 2000; ++i) {
      LONGLONG time = 0;
      UCHAR shortMessage = 0;
      UCHAR buffer[96] = {};
      const LONG read = reader->Read(&time, buffer, sizeof buffer, &shortMessage);
      if (read <= 0) break;
      FUZZ_CHECK(read <= static_cast<LONG>(sizeof buffer), "a read of %d bytes into %zu", read, sizeof buffer);
      for (LONG k = 0; k < read; ++k) {
        FUZZ_CHECK(std::find(carried.begin(), carried.end(), buffer[k]) != carried.end(),
                   "byte 0x%02X read that no packet carried", buffer[k]);
      }
    }
  }
}

void Run(std::span<const uint8_t> input) {
  if (input.empty()) return;
  const ULONG ports = input[0] & 3;
  const bool lastOff = (input[0] & 4) != 0;
  input = input.subspan(1);

  Rig rig;
  rig.ks.context.Initialize();
  rig.ks.context.TransitionTo(PnpState::Started);
  rig.manager.reset(new (NonPagedPoolNx, PoolTag("MdFz")) MidiPortManager(&rig.factory));
  FUZZ_CHECK(rig.manager != nullptr && rig.manager->SetPortCounts(0, ports) == STATUS_SUCCESS, "no port manager");
  rig.registry.reset(new (NonPagedPoolNx, PoolTag("MdFz")) MidiClientRegistry(rig.ks.context, *rig.manager));
  MidiConfigurationBlock block{};
  block.ConfigurationID = 1;
  block.NumCapturePorts = ports;
  block.CapturePortGroupIDs = rig.groups;
  FUZZ_CHECK(rig.manager->SetConfiguration(block) == S_OK, "the configuration was refused");
  for (ULONG port = 0; port < ports; ++port) {
    MidiReader* reader = rig.registry->CreateReader(&rig.listener, port);
    FUZZ_CHECK(reader != nullptr, "no reader for port %u", port);
    rig.readers.push_back(reader);
    if (!(lastOff && port + 1 == ports)) rig.registry->SetReaderActive(reader, true);
  }

  UsbMidiInput decoder;
  ULONG wholePackets = 0;
  ULONG trailing = 0;
  std::vector<UCHAR> carried;
  LONGLONG time = 0;
  while (!input.empty()) {
    const size_t length = std::min<size_t>(input[0] % (MaxTransferBytes + 1), input.size() - 1);
    // The transfer in a buffer of its own size, so a read past it is a finding.
    std::vector<UCHAR> transfer(input.begin() + 1, input.begin() + 1 + static_cast<std::ptrdiff_t>(length));
    input = input.subspan(1 + length);
    for (size_t k = 0; k + UsbMidiPacketBytes <= transfer.size(); k += UsbMidiPacketBytes) {
      carried.insert(carried.end(), transfer.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                     transfer.begin() + static_cast<std::ptrdiff_t>(k) + 4);
    }
    wholePackets += static_cast<ULONG>(transfer.size() / UsbMidiPacketBytes);
    trailing += static_cast<ULONG>(transfer.size() % UsbMidiPacketBytes);
    decoder.Deliver(*rig.manager, ports, time += 10'000, transfer.empty() ? nullptr : transfer.data(),
                    static_cast<ULONG>(transfer.size()));
  }
  const UsbMidiInput::Counts& counts = decoder.Statistics();
  const ULONG counted = static_cast<ULONG>(counts.Packets + counts.ReservedPackets + counts.UnknownCablePackets +
                                           counts.RefusedPackets);
  FUZZ_CHECK(counted <= wholePackets, "%u packets counted of %u whole ones", counted, wholePackets);
  FUZZ_CHECK(static_cast<ULONG>(counts.TrailingBytes) == trailing, "%d trailing bytes counted, %u sent",
             counts.TrailingBytes, trailing);
  DrainReaders(rig, carried);
  for (MidiReader* reader : rig.readers) rig.registry->DestroyReader(reader);
  Platform::Kernel::RunPending();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::StartPumpedKernel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(std::span(data, size));
  Fuzz::ExpectNothingLeft();
  return 0;
}
