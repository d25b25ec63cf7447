/*
 * Publishes the device's MIDI render port names in the registry for readers outside the driver,
 * retrying from a timer until one pass succeeds. SetDeviceIds supplies the vendor and product ids,
 * clears the written flag and starts the timer at once, but only when the parser reports MIDI.
 * Each tick runs WriteNames, which builds the product key path, writes the port count and then one
 * string per port. A pass that writes everything sets the flag and cancels the timer. A failed
 * pass leaves the timer running, so the next period tries again.
 */
#include "Device/Streaming/Model/MidiPortNameWriter.h"

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Support/BoundedStrings.h"
#include "Device/Streaming/Support/ProductKeyName.h"
#include "Device/Streaming/Usb/USBDescParser.h"
#include "Platform/Kernel/Registry.h"
#include "Platform/Kernel/UnicodeString.h"

#include <string>

namespace {

constexpr WCHAR DriversKeyPath[] =
    u"\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}\\";

// Answers only whether ZwSetValueKey succeeded, so WriteNames can stop at its first failed value.
bool SetValue(HANDLE key, PCWSTR name, ULONG type, const void* data, ULONG bytes) {
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  return NT_SUCCESS(ZwSetValueKey(key, &valueName, 0, type, const_cast<void*>(data), bytes));
}

}  // namespace

MidiPortNameWriter::MidiPortNameWriter(DeviceOwner& device, PCWSTR registryPath, IUSBDescParser* parser)
    : timer_(device, PeriodMs, OnTick, this), parser_(parser) {
  // A null path leaves registryPath_ empty, since the member is zero-initialised.
  if (registryPath != nullptr) CopyWideStringBounded(registryPath_, sizeof(registryPath_), registryPath);
}

void MidiPortNameWriter::SetDeviceIds(ULONG vendorId, ULONG productId) {
  vendorId_ = vendorId;
  productId_ = productId;
  // Without a parser, or with no MIDI, the ids are still stored but no pass is ever scheduled.
  if (parser_ == nullptr || !parser_->HasMidi()) return;
  written_ = false;
  timer_.Start(0);
}

// Waits for a running tick to finish, which is why it must not be called from inside a tick.
void MidiPortNameWriter::Cancel() { timer_.CancelAndWait(); }

void MidiPortNameWriter::OnTick(PVOID context) { static_cast<MidiPortNameWriter*>(context)->WriteNames(); }

bool MidiPortNameWriter::WriteNames() {
  WCHAR path[256];
  CopyWideStringBounded(path, sizeof(path), DriversKeyPath);
  WCHAR productKey[ProductKeyNameUnits];
  // The product key name is formatted from the two ids that SetDeviceIds stored.
  FormatProductKeyName(productKey, sizeof(productKey), vendorId_, productId_);
  AppendWideStringBounded(path, sizeof(path), productKey);

  UNICODE_STRING keyName;
  RtlInitUnicodeString(&keyName, path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key = nullptr;
  // ZwCreateKey opens the product key, or creates it when absent. It cannot create missing
  // parents, so the pass fails until the shared driver key exists, and the timer retries.
  if (!NT_SUCCESS(ZwCreateKey(&key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr))) {
    return false;
  }
  const MidiStreamerConfiguration* midi = parser_ != nullptr ? parser_->GetMidiConfiguration() : nullptr;
  // With no MIDI configuration the count written is 0 and no port values follow.
  const ULONG ports = midi != nullptr ? midi->Block().NumRenderPorts : 0;
  bool ok = SetValue(key, u"MidiRenderPortCount", REG_DWORD, &ports, sizeof(ports));
  // The loop stops at the first failed write. The key is still closed, and the pass reports
  // failure so the timer tries again.
  for (ULONG i = 0; ok && i < ports; ++i) {
    WCHAR valueName[32];
    FormatWideStringBounded(valueName, sizeof(valueName), u"%s%d", u"RenderPort", i);
    PCWSTR name = midi->Block().RenderPortNames != nullptr ? midi->Block().RenderPortNames[i] : nullptr;
    if (name == nullptr) name = u"";
    // The size in bytes includes the terminating zero, as REG_SZ expects. An empty name therefore
    // takes two bytes.
    const auto bytes = static_cast<ULONG>((std::char_traits<WCHAR>::length(name) + 1) * sizeof(WCHAR));
    ok = SetValue(key, valueName, REG_SZ, name, bytes);
  }
  ZwClose(key);
  if (!ok) return false;
  written_ = true;
  timer_.Cancel();
  return true;
}
