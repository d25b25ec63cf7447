#include "Device/Streaming/Model/KestrelDevice.h"

#include "Device/Streaming/Audio/RingStreamBuffer.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/UsbMidiPortQueue.h"
#include "Platform/Kernel/Pool.h"

namespace {

constexpr ULONG ModelTag = PoolTag("PcNw");

// Holds no state: every device's port manager makes its queues through it.
UsbMidiPortQueueFactory renderPortQueues;

}  // namespace

NTSTATUS KestrelDevice::Create(DeviceOwner& context, PCWSTR registryPath, KestrelDevice** model) {
  *model = nullptr;
  // One parser per device: its cached records and the strings it reads belong to this device alone.
  auto* parser = new (NonPagedPoolNx, ModelTag) USBDescParser();
  if (parser == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* midiPorts = new (NonPagedPoolNx, ModelTag) MidiPortManager(&renderPortQueues);
  if (midiPorts == nullptr) {
    delete parser;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  auto* streamBuffer = new (NonPagedPoolNx, ModelTag) RingStreamBuffer();
  if (streamBuffer == nullptr) {
    delete midiPorts;
    delete parser;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The engine's USB streaming transport joins here as it is built; until then MIDI does not run.
  auto* device = new (NonPagedPoolNx, ModelTag)
      KestrelDevice(context, registryPath, parser, StreamingEngineParts{streamBuffer, midiPorts, nullptr});
  if (device == nullptr) {
    delete streamBuffer;
    delete midiPorts;
    delete parser;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  device->streams_.Buffer = streamBuffer;
  streamBuffer->SetEngine(&device->engine_);
  device->streams_.Clients = new (NonPagedPoolNx, ModelTag) StreamClientRegistry(*streamBuffer);
  device->midi_.Ports = midiPorts;
  device->midi_.Clients = new (NonPagedPoolNx, ModelTag) MidiClientRegistry(context, *midiPorts);
  *model = device;
  return STATUS_SUCCESS;
}

KestrelDevice::OwnedMidi::~OwnedMidi() {
  delete Clients;
  delete Ports;
}

KestrelDevice::OwnedStreams::~OwnedStreams() {
  delete Clients;
  delete Buffer;
}

KestrelDevice::KestrelDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser,
                             const StreamingEngineParts& parts)
    : StreamingDevice(device, registryPath, parser), engine_(device, *this, registryPath, parts) {}
