// Writers' byte blocks into the render port queue (UsbMidiPortQueue::QueueBytes, through the port
// manager as a writer's Send reaches it) and the engine's pacing asking for packets
// (NextPacket), interleaved as the input says. Whatever the bytes: every packet handed out is a
// well-formed event packet carrying bytes of the blocks, real-time packets carry one real-time
// byte, and every block a message referred to is given back to its writer once the queue is drained
// or the writer goes.
//
// Input: steps, each a command byte. Bits 0-1: 0 or 1 sends a block on writer 0 or 1 (the next byte
// gives its length, at most 63, then its bytes; bits 2-3 of the command give its time in ms),
// 2 asks for packets until none is due, 3 removes writer 1's messages. Bits 4-5 move the clock on
// that many ms.
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/UsbMidiPacket.h"
#include "Device/Streaming/Midi/UsbMidiPortQueue.h"
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Fuzz/KernelChecks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr ULONG MaxBlockBytes = 63;
constexpr LONGLONG Ms = 10'000;

class CountingListener : public MidiRenderListener {
 public:
  void OnBufferSent(MidiWriter*, PVOID data) override { sent.push_back(data); }
  void OnRenderConfiguration(MidiWriter*, ULONG) override {}
  std::vector<PVOID> sent;
};

struct Rig {
  DEVICE_OBJECT fdo{};
  TestKsDevice ks{&fdo, nullptr, nullptr};
  UsbMidiPortQueueFactory factory;
  CountingListener listener;
  LONG groups[1] = {1};
  std::unique_ptr<MidiPortManager> manager;
  std::unique_ptr<MidiClientRegistry> registry;
  MidiWriter* writers[2] = {};
  // The blocks stay the writers' until given back: each keeps its place here.
  std::deque<std::vector<UCHAR>> blocks;
  std::vector<PVOID> referred;  // blocks a send answered 1 for
  std::vector<UCHAR> written;
};

void CheckPacket(const Rig& rig, const UCHAR packet[4]) {
  const UCHAR cin = packet[0];
  FUZZ_CHECK(cin <= 0x0F && cin >= 0x02, "packet byte 0 is 0x%02X", cin);
  const ULONG count = UsbMidiBytesOfCodeIndex(cin);
  for (ULONG k = 1; k <= count; ++k) {
    FUZZ_CHECK(std::find(rig.written.begin(), rig.written.end(), packet[k]) != rig.written.end(),
               "packet byte 0x%02X was never written", packet[k]);
  }
  for (ULONG k = count + 1; k < 4; ++k) FUZZ_CHECK(packet[k] == 0, "unused byte %u is 0x%02X", k, packet[k]);
  if (cin == 0x0F && packet[1] >= 0x80) FUZZ_CHECK(packet[1] >= 0xF8, "CIN 15 with status 0x%02X", packet[1]);
}

void Drain(Rig& rig, LONGLONG now) {
  for (int i = 0; i < 10'000; ++i) {
    UCHAR packet[4] = {0xFF, 0, 0, 0};
    LONGLONG delay = 0;
    const LONG answer = rig.manager->NextPacket(now, 0, packet, &delay);
    if (answer != 0 || packet[0] == 0xFF) return;
    CheckPacket(rig, packet);
  }
  FUZZ_CHECK(false, "the queue hands out packets without end");
}

void Run(std::span<const uint8_t> input) {
  Rig rig;
  rig.ks.context.Initialize();
  rig.ks.context.TransitionTo(PnpState::Started);
  rig.manager.reset(new (NonPagedPoolNx, PoolTag("MdFz")) MidiPortManager(&rig.factory));
  FUZZ_CHECK(rig.manager != nullptr && rig.manager->SetPortCounts(1, 0) == STATUS_SUCCESS, "no port manager");
  rig.registry.reset(new (NonPagedPoolNx, PoolTag("MdFz")) MidiClientRegistry(rig.ks.context, *rig.manager));
  MidiConfigurationBlock block{};
  block.ConfigurationID = 1;
  block.NumRenderPorts = 1;
  block.RenderPortGroupIDs = rig.groups;
  FUZZ_CHECK(rig.manager->SetConfiguration(block) == S_OK, "the configuration was refused");
  for (MidiWriter*& writer : rig.writers) {
    writer = rig.registry->CreateWriter(&rig.listener, 0);
    FUZZ_CHECK(writer != nullptr, "no writer");
  }

  LONGLONG now = 0;
  while (!input.empty()) {
    const UCHAR command = input[0];
    input = input.subspan(1);
    switch (command & 3) {
      case 0:
      case 1: {
        if (input.empty()) break;
        const size_t length = std::min<size_t>(input[0] % (MaxBlockBytes + 1), input.size() - 1);
        rig.blocks.emplace_back(input.begin() + 1, input.begin() + 1 + static_cast<std::ptrdiff_t>(length));
        input = input.subspan(1 + length);
        std::vector<UCHAR>& bytes = rig.blocks.back();
        rig.written.insert(rig.written.end(), bytes.begin(), bytes.end());
        const LONGLONG time = now + ((command >> 2) & 3) * Ms;
        const LONG answer = rig.writers[command & 1]->Send(time, bytes.data(), static_cast<ULONG>(bytes.size()));
        // E_OUTOFMEMORY: the writer or the port holds all it may, and nothing of the block is queued.
        FUZZ_CHECK(answer == 0 || answer == 1 || answer == E_OUTOFMEMORY, "a send answered %d", answer);
        if (answer == 1) rig.referred.push_back(bytes.data());
        break;
      }
      case 2:
        Drain(rig, now);
        break;
      case 3:
        rig.registry->DeactivateWriter(rig.writers[1]);
        break;
    }
    now += ((command >> 4) & 3) * Ms;
  }
  Drain(rig, now + 100 * Ms);
  for (MidiWriter* writer : rig.writers) rig.registry->DestroyWriter(writer);
  for (PVOID data : rig.referred) {
    FUZZ_CHECK(std::find(rig.listener.sent.begin(), rig.listener.sent.end(), data) != rig.listener.sent.end(),
               "a block a message referred to was never given back");
  }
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
