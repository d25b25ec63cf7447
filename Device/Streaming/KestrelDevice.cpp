#include "Device/Streaming/KestrelDevice.h"

#include "Platform/Kernel/Pool.h"


namespace {

constexpr ULONG ModelTag = PoolTag("PcNw");

}  // namespace

NTSTATUS KestrelDevice::Create(KsDeviceContext& context, PCWSTR registryPath, StreamingDevice** model) {
  *model = nullptr;
  // The descriptor parser and the streaming engine of the product join here; without them the model
  // writes the media-category names and refuses the rest of the bring-up.
  auto* device = new (NonPagedPoolNx, ModelTag) KestrelDevice(context, registryPath, nullptr, nullptr);
  if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  *model = device;
  return STATUS_SUCCESS;
}

KestrelDevice::KestrelDevice(KsDeviceContext& device, PCWSTR registryPath, USBDescParser* parser,
                             StreamingEngine* engine)
    : StreamingDevice(device, registryPath, parser), engine_(engine) {}
