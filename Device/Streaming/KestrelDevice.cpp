#include "Device/Streaming/KestrelDevice.h"

#include "Platform/Kernel/Pool.h"

namespace {

constexpr ULONG ModelTag = PoolTag("PcNw");

}  // namespace

NTSTATUS KestrelDevice::Create(KsDeviceContext& context, PCWSTR registryPath, StreamingDevice** model) {
  *model = nullptr;
  // One parser per device: its cached records and the strings it reads belong to this device alone.
  auto* parser = new (NonPagedPoolNx, ModelTag) USBDescParser();
  if (parser == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The product's streaming engine joins here; without it the model writes the media-category names
  // and refuses the rest of the bring-up at the configuration selection, its first engine request.
  auto* device = new (NonPagedPoolNx, ModelTag) KestrelDevice(context, registryPath, parser, nullptr);
  if (device == nullptr) {
    delete parser;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *model = device;
  return STATUS_SUCCESS;
}

KestrelDevice::KestrelDevice(KsDeviceContext& device, PCWSTR registryPath, USBDescParser* parser,
                             StreamingEngine* engine)
    : StreamingDevice(device, registryPath, parser), engine_(engine) {}
