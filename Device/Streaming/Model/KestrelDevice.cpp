#include "Device/Streaming/Model/KestrelDevice.h"

#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/UsbMidiPortQueue.h"
#include "Platform/Kernel/Pool.h"

namespace {

constexpr ULONG ModelTag = PoolTag("PcNw");

// Holds no state: every device's port manager makes its queues through it.
UsbMidiPortQueueFactory renderPortQueues;

}  // namespace

NTSTATUS KestrelDevice::Create(DeviceOwner& context, PCWSTR registryPath, StreamingDevice** model) {
  *model = nullptr;
  // One parser per device: its cached records and the strings it reads belong to this device alone.
  auto* parser = new (NonPagedPoolNx, ModelTag) USBDescParser();
  if (parser == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* midiPorts = new (NonPagedPoolNx, ModelTag) MidiPortManager(&renderPortQueues);
  if (midiPorts == nullptr) {
    delete parser;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The engine's stream buffer and USB streaming transport join here as they are built; until then
  // the engine brings the USB side up and refuses to stream.
  auto* device = new (NonPagedPoolNx, ModelTag)
      KestrelDevice(context, registryPath, parser, StreamingEngineParts{nullptr, midiPorts, nullptr});
  if (device == nullptr) {
    delete midiPorts;
    delete parser;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  device->midi_.Ports = midiPorts;
  device->midi_.Clients = new (NonPagedPoolNx, ModelTag) MidiClientRegistry(context, *midiPorts);
  *model = device;
  return STATUS_SUCCESS;
}

KestrelDevice::OwnedMidi::~OwnedMidi() {
  delete Clients;
  delete Ports;
}

KestrelDevice::KestrelDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser,
                             const StreamingEngineParts& parts)
    : StreamingDevice(device, registryPath, parser), engine_(device, *this, registryPath, parts) {}
