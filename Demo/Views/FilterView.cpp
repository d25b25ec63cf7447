/*
 * Lists the kernel-streaming filters behind the enabled device interfaces and describes each one.
 * ViewKernelStreamingFilters groups interfaces by device path and reference string. ViewFilter
 * opens the first interface of a group and asks for pin count, dataflow, communication, instances,
 * category, name and data ranges of every pin, then the topology's nodes and connections. All
 * queries go through Get, which asks for the answer's size first and then reads into a buffer of
 * that size. GUIDs in the knownGuids table print by name and all others in their formatted form.
 */
#include "Demo/Views/FilterView.h"

#include "Platform/Base/Guid.h"
#include "Platform/Base/Utf.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Registry/RegistryStore.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

using Platform::Ks::EnabledInterface;

struct NamedGuid {
  GUID Guid;
  const char* Name;
};

const NamedGuid knownGuids[] = {
    {KSCATEGORY_AUDIO, "AUDIO"},
    {KSCATEGORY_CAPTURE, "CAPTURE"},
    {KSCATEGORY_RENDER, "RENDER"},
    {KSCATEGORY_TOPOLOGY, "TOPOLOGY"},
    {KSNODETYPE_ADC, "ADC"},
    {KSNODETYPE_DAC, "DAC"},
    {KSNODETYPE_SPEAKER, "SPEAKER"},
    {KSNODETYPE_LINE_CONNECTOR, "LINE_CONNECTOR"},
    {KSNODETYPE_DIGITAL_AUDIO_INTERFACE, "DIGITAL_AUDIO_INTERFACE"},
    {KSNODETYPE_SPDIF_INTERFACE, "SPDIF_INTERFACE"},
    {KSDATAFORMAT_SUBTYPE_PCM, "PCM"},
    {KSDATAFORMAT_SUBTYPE_ANALOG, "ANALOG"},
    {KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL, "IEC61937_DOLBY_DIGITAL"},
    {KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO, "IEC61937_WMA_PRO"},
    {KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, "WAVEFORMATEX"},
    {KSDATAFORMAT_SPECIFIER_DSOUND, "DSOUND"},
    {KSDATAFORMAT_SPECIFIER_NONE, "NONE"},
    {KSNODETYPE_SYNTHESIZER, "SYNTHESIZER"},
    {KSDATAFORMAT_SUBTYPE_MIDI, "MIDI"},
    {KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, "DIRECTMUSIC"},
    {KSDATAFORMAT_SUBTYPE_MIDI_BUS, "MIDI_BUS"},
    {KSMUSIC_TECHNOLOGY_PORT, "PORT"},
};

std::string NameOf(const GUID& guid) {
  for (const NamedGuid& known : knownGuids) {
    if (known.Guid == guid) return known.Name;
  }
  return Platform::FormatGuid(guid, true);
}

// A GET into a buffer of the size the filter asks for; nullopt when it refuses.
std::optional<std::vector<unsigned char>> Get(HANDLE filter, const void* request, DWORD requestSize) {
  DWORD size = 0;
  if (DeviceIoControl(filter, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestSize, nullptr, 0, &size, nullptr)) {
    return std::vector<unsigned char>{};
  }
  if (GetLastError() != static_cast<DWORD>(ERROR_MORE_DATA)) return std::nullopt;
  std::vector<unsigned char> answer(size);
  if (!DeviceIoControl(filter, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestSize, answer.data(), size, &size,
                       nullptr)) {
    return std::nullopt;
  }
  answer.resize(size);
  return answer;
}

std::optional<std::vector<unsigned char>> GetPin(HANDLE filter, ULONG id, ULONG pin) {
  KSP_PIN request{{KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET}, pin, 0};
  return Get(filter, &request, sizeof(request));
}

// An answer shorter than Value counts as refused; from a longer one only the first sizeof(Value)
// bytes are used.
template <typename Value>
std::optional<Value> GetPinValue(HANDLE filter, ULONG id, ULONG pin) {
  auto answer = GetPin(filter, id, pin);
  if (!answer || answer->size() < sizeof(Value)) return std::nullopt;
  Value value;
  std::memcpy(&value, answer->data(), sizeof(value));
  return value;
}

// The items of a KSMULTIPLE_ITEM answer.
template <typename Item>
std::vector<Item> Items(const std::optional<std::vector<unsigned char>>& answer) {
  std::vector<Item> items;
  if (!answer || answer->size() < sizeof(KSMULTIPLE_ITEM)) return items;
  KSMULTIPLE_ITEM head;
  std::memcpy(&head, answer->data(), sizeof(head));
  for (ULONG i = 0; i < head.Count && sizeof(head) + (i + 1) * sizeof(Item) <= answer->size(); ++i) {
    Item item;
    std::memcpy(&item, answer->data() + sizeof(head) + i * sizeof(Item), sizeof(item));
    items.push_back(item);
  }
  return items;
}

// Each range advances by its FormatSize rounded up to 8, so 84 bytes moves on by 88. Audio or
// music details are read only when both FormatSize and the remaining answer hold the larger
// structure.
std::string Ranges(const std::optional<std::vector<unsigned char>>& answer) {
  std::string text;
  if (!answer || answer->size() < sizeof(KSMULTIPLE_ITEM)) return "      (none)\n";
  KSMULTIPLE_ITEM head;
  std::memcpy(&head, answer->data(), sizeof(head));
  size_t offset = sizeof(head);
  for (ULONG i = 0; i < head.Count && offset + sizeof(KSDATARANGE) <= answer->size(); ++i) {
    KSDATARANGE range;
    std::memcpy(&range, answer->data() + offset, sizeof(range));
    text += "      " + NameOf(range.SubFormat) + " " + NameOf(range.Specifier);
    if (range.MajorFormat == KSDATAFORMAT_TYPE_AUDIO && range.FormatSize >= sizeof(KSDATARANGE_AUDIO) && offset + sizeof(KSDATARANGE_AUDIO) <= answer->size()) {
      KSDATARANGE_AUDIO audio;
      std::memcpy(&audio, answer->data() + offset, sizeof(audio));
      char line[96];
      std::snprintf(line, sizeof line, ": up to %u channels, %u-%u bits, %u-%u Hz", audio.MaximumChannels,
                    audio.MinimumBitsPerSample, audio.MaximumBitsPerSample, audio.MinimumSampleFrequency,
                    audio.MaximumSampleFrequency);
      text += line;
    } else if (range.MajorFormat == KSDATAFORMAT_TYPE_MUSIC && range.FormatSize >= sizeof(KSDATARANGE_MUSIC) &&
               offset + sizeof(KSDATARANGE_MUSIC) <= answer->size()) {
      KSDATARANGE_MUSIC music;
      std::memcpy(&music, answer->data() + offset, sizeof(music));
      char line[96];
      std::snprintf(line, sizeof line, ": technology %s, channel mask 0x%04X", NameOf(music.Technology).c_str(),
                    music.ChannelMask);
      text += line;
    }
    text += "\n";
    offset += (range.FormatSize + 7u) & ~7u;
  }
  return text;
}

// The value is read as UTF-16 from the interface's parameters key; an odd last byte is dropped by
// the division and trailing nulls are stripped.
std::string FriendlyName(const EnabledInterface& item) {
  auto& store = Platform::Registry::RegistryStore::Instance();
  Platform::Registry::KeyRef key;
  Platform::Registry::Value value;
  if (store.Open(nullptr, item.ParametersKey, &key) != Platform::Registry::Result::Success ||
      store.QueryValue(key, u"FriendlyName", &value) != Platform::Registry::Result::Success) {
    return "(none)";
  }
  std::u16string text(value.data.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), value.data.data(), text.size() * sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return "\"" + Platform::ToUtf8(text) + "\"";
}

// KSFILTER_NODE marks a connection end at the filter's own pin rather than at a node.
std::string Node(ULONG node) { return node == KSFILTER_NODE ? std::string("filter") : "node " + std::to_string(node); }

// The caller groups interfaces so that the list is never empty; all of them are listed, but only
// the first is opened.
std::string ViewFilter(const std::vector<EnabledInterface>& interfaces) {
  const EnabledInterface& first = interfaces.front();
  std::string text = "Filter " + FriendlyName(first) + ", reference string " + Platform::ToUtf8(first.ReferenceString) +
                     "\n";
  for (const EnabledInterface& item : interfaces) {
    text += "  interface " + NameOf(item.Category) + " " + Platform::ToUtf8(item.Path) + " (enabled)\n";
  }
  HANDLE filter = CreateFileW(first.Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (filter == INVALID_HANDLE_VALUE) return text + "  cannot be opened: error " + std::to_string(GetLastError()) + "\n";
  // A refused pin count gives 0 pins, so nothing is listed for the pins.
  const ULONG pinCount = GetPinValue<ULONG>(filter, KSPROPERTY_PIN_CTYPES, 0).value_or(0);
  for (ULONG pin = 0; pin < pinCount; ++pin) {
    // A refused dataflow reads as 0 and prints "out", since only KSPIN_DATAFLOW_IN prints "in".
    const ULONG flow = GetPinValue<ULONG>(filter, KSPROPERTY_PIN_DATAFLOW, pin).value_or(0);
    const ULONG communication = GetPinValue<ULONG>(filter, KSPROPERTY_PIN_COMMUNICATION, pin).value_or(0);
    const auto instances = GetPinValue<KSPIN_CINSTANCES>(filter, KSPROPERTY_PIN_CINSTANCES, pin);
    const auto category = GetPinValue<GUID>(filter, KSPROPERTY_PIN_CATEGORY, pin);
    const auto name = GetPin(filter, KSPROPERTY_PIN_NAME, pin);
    std::u16string nameText;
    if (name && name->size() >= sizeof(char16_t)) {
      nameText.assign(reinterpret_cast<const char16_t*>(name->data()), name->size() / sizeof(char16_t));
      while (!nameText.empty() && nameText.back() == u'\0') nameText.pop_back();
    }
    // Communication values 0 to 4 have names here; any other value prints "?".
    static const char* const communications[] = {"none", "sink", "source", "both", "bridge"};
    text += "  pin " + std::to_string(pin) + ": " + (flow == KSPIN_DATAFLOW_IN ? "in" : "out") + ", " +
            (communication < 5 ? communications[communication] : "?") + ", instances " +
            (instances ? std::to_string(instances->PossibleCount) : std::string("?")) + ", category " +
            (category ? NameOf(*category) : std::string("none")) + ", name " +
            (nameText.empty() ? std::string("none") : "\"" + Platform::ToUtf8(nameText) + "\"") + "\n";
    text += Ranges(GetPin(filter, KSPROPERTY_PIN_DATARANGES, pin));
  }
  KSPROPERTY nodesRequest{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET};
  std::string nodes;
  ULONG index = 0;
  // Nodes are numbered by their position in the answer.
  for (const GUID& type : Items<GUID>(Get(filter, &nodesRequest, sizeof(nodesRequest)))) {
    nodes += " " + std::to_string(index++) + " " + NameOf(type);
  }
  text += "  nodes:" + (nodes.empty() ? std::string(" none") : nodes) + "\n";
  KSPROPERTY connectionsRequest{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, KSPROPERTY_TYPE_GET};
  for (const auto& c : Items<KSTOPOLOGY_CONNECTION>(Get(filter, &connectionsRequest, sizeof(connectionsRequest)))) {
    text += "  connection " + Node(c.FromNode) + " pin " + std::to_string(c.FromNodePin) + " -> " + Node(c.ToNode) +
            " pin " + std::to_string(c.ToNodePin) + "\n";
  }
  CloseHandle(filter);
  return text;
}

}  // namespace

std::string ViewKernelStreamingFilters() {
  // One filter per reference string, its interfaces in the order they were registered.
  std::vector<std::u16string> order;
  std::map<std::u16string, std::vector<EnabledInterface>> filters;
  for (const EnabledInterface& item : Platform::Ks::ListEnabledInterfaces()) {
    // The key is the path up to its last '#' plus the reference string, so interfaces of different
    // categories on the same device and reference string share one filter. A path without '#' is
    // kept whole, because rfind returns npos.
    const std::u16string key = item.Path.substr(0, item.Path.rfind(u'#')) + u"\\" + item.ReferenceString;
    // The map sorts its keys, so order keeps the order in which each filter was first seen.
    if (filters.count(key) == 0) order.push_back(key);
    filters[key].push_back(item);
  }
  if (order.empty()) return "Kernel-streaming filters: none\n";
  std::string text = "Kernel-streaming filters: " + std::to_string(order.size()) + "\n";
  for (const auto& key : order) text += ViewFilter(filters[key]);
  return text;
}
