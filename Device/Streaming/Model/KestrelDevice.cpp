#include "Device/Streaming/Model/KestrelDevice.h"

#include "Platform/Kernel/Pool.h"

namespace {

constexpr ULONG ModelTag = PoolTag("PcNw");

}  // namespace

NTSTATUS KestrelDevice::Create(DeviceOwner& context, PCWSTR registryPath, StreamingDevice** model) {
  *model = nullptr;
  // One parser per device: its cached records and the strings it reads belong to this device alone.
  auto* parser = new (NonPagedPoolNx, ModelTag) USBDescParser();
  if (parser == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The engine's stream buffer, MIDI port manager and USB streaming transport join here as they are
  // built; until then the engine brings the USB side up and refuses to stream.
  auto* device = new (NonPagedPoolNx, ModelTag) KestrelDevice(context, registryPath, parser);
  if (device == nullptr) {
    delete parser;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *model = device;
  return STATUS_SUCCESS;
}

KestrelDevice::KestrelDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser,
                             const StreamingEngineParts& parts)
    : StreamingDevice(device, registryPath, parser), engine_(device, *this, registryPath, parts) {}
