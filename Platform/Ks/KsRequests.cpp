/*
 * Answers KS property requests on a filter or pin opened by user mode, and looks up event items
 * and media category names. AnswerPropertyRequest checks the KSPROPERTY flags and then routes the
 * request to one of three places: node tables for topology requests, built-in answers from the
 * filter descriptor for KS's pin and topology sets on a filter, or the driver's automation table
 * handlers. Every built-in answer sizes itself through CheckRoom, so an empty output buffer gets
 * the required size in *information. Category names are read from the registry store and returned
 * as null-terminated UTF-16 text.
 */
#include "Platform/Ks/KsRequests.h"

#include "Platform/Ks/KsMedia.h"
#include "Platform/Registry/RegistryStore.h"

#include <cstring>
#include <span>

namespace Platform::Ks {

namespace {

// AnswerPropertyRequest requires exactly one of these three bits.
constexpr ULONG DirectionFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;

// Rounds up to a multiple of 8; for example, 20 gives 24 and 24 stays 24.
constexpr ULONG AlignUp8(ULONG value) { return (value + 7u) & ~7u; }

// The size protocol of every answer: an empty buffer asks for the size.
NTSTATUS CheckRoom(ULONG needed, ULONG outputSize, ULONG_PTR* information) {
  // For example, when 16 bytes are needed, an output size of 0 gives STATUS_BUFFER_OVERFLOW and an
  // output size of 8 gives STATUS_BUFFER_TOO_SMALL, each with *information set to 16 so the caller
  // can retry.
  if (outputSize >= needed) return STATUS_SUCCESS;
  *information = needed;
  return outputSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
}

NTSTATUS AnswerBytes(const void* value, ULONG size, void* output, ULONG outputSize, ULONG_PTR* information) {
  NTSTATUS status = CheckRoom(size, outputSize, information);
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(output, value, size);
  *information = size;
  return STATUS_SUCCESS;
}

template <typename Value>
NTSTATUS AnswerValue(const Value& value, void* output, ULONG outputSize, ULONG_PTR* information) {
  return AnswerBytes(&value, sizeof(Value), output, outputSize, information);
}

// A KSMULTIPLE_ITEM of `count` items of `itemSize` bytes each, taken from `items`.
NTSTATUS AnswerList(const void* items, ULONG count, ULONG itemSize, void* output, ULONG outputSize,
                    ULONG_PTR* information) {
  // Computed in 64 bits; for example, 3 items of 16 bytes give 8+48, so 56.
  const ULONGLONG total = sizeof(KSMULTIPLE_ITEM) + static_cast<ULONGLONG>(count) * itemSize;
  NTSTATUS status = CheckRoom(static_cast<ULONG>(total), outputSize, information);
  if (!NT_SUCCESS(status)) return status;
  KSMULTIPLE_ITEM head{static_cast<ULONG>(total), count};
  std::memcpy(output, &head, sizeof(head));
  // With no items only the header is written, so `items` is not read.
  if (total > sizeof(head)) std::memcpy(static_cast<unsigned char*>(output) + sizeof(head), items, total - sizeof(head));
  *information = total;
  return STATUS_SUCCESS;
}

NTSTATUS AnswerDataRanges(const KSPIN_DESCRIPTOR& pin, void* output, ULONG outputSize, ULONG_PTR* information) {
  ULONGLONG total = sizeof(KSMULTIPLE_ITEM);
  // Each range is padded to 8 bytes; for example, ranges of 44 and 64 bytes give 8+48+64, so 120.
  for (ULONG i = 0; i < pin.DataRangesCount; ++i) total += AlignUp8(pin.DataRanges[i]->FormatSize);
  NTSTATUS status = CheckRoom(static_cast<ULONG>(total), outputSize, information);
  if (!NT_SUCCESS(status)) return status;
  auto* bytes = static_cast<unsigned char*>(output);
  // Zeroed first so the padding between ranges holds no stale bytes.
  std::memset(bytes, 0, total);
  KSMULTIPLE_ITEM head{static_cast<ULONG>(total), pin.DataRangesCount};
  std::memcpy(bytes, &head, sizeof(head));
  ULONG offset = sizeof(head);
  for (ULONG i = 0; i < pin.DataRangesCount; ++i) {
    std::memcpy(bytes + offset, pin.DataRanges[i], pin.DataRanges[i]->FormatSize);
    offset += AlignUp8(pin.DataRanges[i]->FormatSize);
  }
  *information = total;
  return STATUS_SUCCESS;
}

NTSTATUS AnswerName(const GUID* name, void* output, ULONG outputSize, ULONG_PTR* information) {
  if (name == nullptr) return STATUS_NOT_FOUND;
  const std::u16string text = MediaCategoryName(*name);
  if (text.empty()) return STATUS_NOT_FOUND;
  // The size counts the terminating null: a name of 8 characters gives (8+1)*sizeof(WCHAR).
  return AnswerBytes(text.c_str(), static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)), output, outputSize,
                     information);
}

// GUID_NULL on either side acts as a wildcard.
bool Fits(const GUID& wanted, const GUID& offered) { return wanted == GUID_NULL || offered == GUID_NULL || wanted == offered; }

bool RangesMeet(const KSDATARANGE& caller, const KSDATARANGE& descriptor) {
  return Fits(caller.MajorFormat, descriptor.MajorFormat) && Fits(caller.SubFormat, descriptor.SubFormat) &&
         Fits(caller.Specifier, descriptor.Specifier);
}

// The caller's ranges follow the KSP_PIN as a KSMULTIPLE_ITEM; each is checked to lie inside the
// input before the pin's handler sees it. The first pair the handler answers for wins.
NTSTATUS AnswerIntersection(const RequestTarget& target, const KSPIN_DESCRIPTOR_EX& pin, KSP_PIN* request,
                            const unsigned char* input, ULONG inputSize, void* output, ULONG outputSize,
                            ULONG_PTR* information) {
  // The input must hold the KSP_PIN and at least the list header.
  if (inputSize < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_BUFFER_SIZE;
  KSMULTIPLE_ITEM head;
  std::memcpy(&head, input + sizeof(KSP_PIN), sizeof(head));
  const ULONG room = inputSize - static_cast<ULONG>(sizeof(KSP_PIN));
  // head.Size counts the header itself and must fit in the bytes that follow the KSP_PIN.
  if (head.Size < sizeof(head) || head.Size > room) return STATUS_INVALID_PARAMETER;
  // The ranges are handed on in place: a copy aligned for them.
  std::vector<KSDATARANGE> block((head.Size - sizeof(head) + sizeof(KSDATARANGE) - 1) / sizeof(KSDATARANGE) + 1);
  auto* ranges = reinterpret_cast<unsigned char*>(block.data());
  std::memcpy(ranges, input + sizeof(KSP_PIN) + sizeof(head), head.Size - sizeof(head));
  const ULONG rangesSize = head.Size - static_cast<ULONG>(sizeof(head));
  // Every range is checked to lie inside the list before any handler sees one.
  std::vector<KSDATARANGE*> callerRanges;
  ULONGLONG offset = 0;
  for (ULONG i = 0; i < head.Count; ++i) {
    // The remaining bytes must hold a whole range header before FormatSize is read.
    if (rangesSize - offset < sizeof(KSDATARANGE)) return STATUS_INVALID_PARAMETER;
    auto* caller = reinterpret_cast<KSDATARANGE*>(ranges + offset);
    if (caller->FormatSize < sizeof(KSDATARANGE) || caller->FormatSize > rangesSize - offset) {
      return STATUS_INVALID_PARAMETER;
    }
    callerRanges.push_back(caller);
    offset += AlignUp8(caller->FormatSize);
    // Clamped so the next subtraction cannot wrap. For example, with 100 bytes and a range of
    // FormatSize 100, AlignUp8 gives 104, the offset becomes 100, and a further range fails the
    // check above.
    if (offset > rangesSize) offset = rangesSize;
  }
  // Checked after validation, so a malformed list is rejected even when the pin has no handler.
  if (pin.IntersectHandler == nullptr) return STATUS_NO_MATCH;
  // The caller's ranges form the outer loop, so their order decides which pair is tried first. Any
  // status other than STATUS_NO_MATCH ends the search, errors and size answers included.
  for (KSDATARANGE* caller : callerRanges) {
    for (ULONG j = 0; j < pin.PinDescriptor.DataRangesCount; ++j) {
      KSDATARANGE* offered = pin.PinDescriptor.DataRanges[j];
      if (!RangesMeet(*caller, *offered)) continue;
      ULONG size = 0;
      NTSTATUS status = pin.IntersectHandler(target.FilterObject, target.Irp, request, caller, offered, outputSize,
                                             outputSize != 0 ? output : nullptr, &size);
      if (status == STATUS_NO_MATCH) continue;
      *information = size;
      return status;
    }
  }
  return STATUS_NO_MATCH;
}

NTSTATUS AnswerPinProperty(const RequestTarget& target, ULONG id, const unsigned char* input, ULONG inputSize,
                           void* output, ULONG outputSize, ULONG_PTR* information) {
  const KSFILTER_DESCRIPTOR& filter = *target.Filter;
  if (id == KSPROPERTY_PIN_CTYPES) return AnswerValue(filter.PinDescriptorsCount, output, outputSize, information);
  if (inputSize < sizeof(KSP_PIN)) return STATUS_INVALID_BUFFER_SIZE;
  KSP_PIN request;
  std::memcpy(&request, input, sizeof(request));
  // The pin id indexes PinDescriptors, so it is bounds-checked first.
  if (request.PinId >= filter.PinDescriptorsCount) return STATUS_INVALID_PARAMETER;
  const KSPIN_DESCRIPTOR_EX& pin = filter.PinDescriptors[request.PinId];
  const KSPIN_DESCRIPTOR& core = pin.PinDescriptor;
  switch (id) {
    case KSPROPERTY_PIN_CINSTANCES:
    case KSPROPERTY_PIN_GLOBALCINSTANCES: {
      // Zero when the target has no per-pin counts or they are shorter than the pin id.
      const ULONG current = target.PinInstances != nullptr && request.PinId < target.PinInstances->size()
                                ? (*target.PinInstances)[request.PinId]
                                : 0;
      return AnswerValue(KSPIN_CINSTANCES{pin.InstancesPossible, current}, output, outputSize, information);
    }
    case KSPROPERTY_PIN_DATAFLOW:
      return AnswerValue(static_cast<ULONG>(core.DataFlow), output, outputSize, information);
    case KSPROPERTY_PIN_DATARANGES:
      return AnswerDataRanges(core, output, outputSize, information);
    case KSPROPERTY_PIN_DATAINTERSECTION:
      return AnswerIntersection(target, pin, &request, input, inputSize, output, outputSize, information);
    case KSPROPERTY_PIN_INTERFACES:
      return AnswerList(core.Interfaces, core.InterfacesCount, sizeof(KSPIN_INTERFACE), output, outputSize, information);
    case KSPROPERTY_PIN_MEDIUMS:
      return AnswerList(core.Mediums, core.MediumsCount, sizeof(KSPIN_MEDIUM), output, outputSize, information);
    case KSPROPERTY_PIN_COMMUNICATION:
      return AnswerValue(static_cast<ULONG>(core.Communication), output, outputSize, information);
    case KSPROPERTY_PIN_NECESSARYINSTANCES:
      return AnswerValue(pin.InstancesNecessary, output, outputSize, information);
    case KSPROPERTY_PIN_CATEGORY:
      if (core.Category == nullptr) return STATUS_NOT_FOUND;
      return AnswerValue(*core.Category, output, outputSize, information);
    case KSPROPERTY_PIN_NAME:
      return AnswerName(core.Name != nullptr ? core.Name : core.Category, output, outputSize, information);
    default:
      return STATUS_NOT_FOUND;
  }
}

NTSTATUS AnswerTopologyProperty(const KSFILTER_DESCRIPTOR& filter, ULONG id, void* output, ULONG outputSize,
                                ULONG_PTR* information) {
  switch (id) {
    case KSPROPERTY_TOPOLOGY_CATEGORIES:
      return AnswerList(filter.Categories, filter.CategoriesCount, sizeof(GUID), output, outputSize, information);
    case KSPROPERTY_TOPOLOGY_NODES: {
      std::vector<GUID> types;
      for (ULONG i = 0; i < filter.NodeDescriptorsCount; ++i) {
        // Descriptors are stepped by NodeDescriptorSize, which may be larger than
        // KSNODE_DESCRIPTOR.
        const auto* node = reinterpret_cast<const KSNODE_DESCRIPTOR*>(
            reinterpret_cast<const unsigned char*>(filter.NodeDescriptors) + i * filter.NodeDescriptorSize);
        types.push_back(*node->Type);
      }
      return AnswerList(types.data(), static_cast<ULONG>(types.size()), sizeof(GUID), output, outputSize, information);
    }
    case KSPROPERTY_TOPOLOGY_CONNECTIONS:
      return AnswerList(filter.Connections, filter.ConnectionsCount, sizeof(KSTOPOLOGY_CONNECTION), output, outputSize,
                        information);
    default:
      return STATUS_NOT_FOUND;
  }
}

// *setFound turns true when the set GUID matches, even if no item in it has the id. Later sets
// with the same GUID are still searched.
const KSPROPERTY_ITEM* FindPropertyItem(const KSAUTOMATION_TABLE* table, const KSPROPERTY& request, bool* setFound) {
  *setFound = false;
  if (table == nullptr) return nullptr;
  for (ULONG i = 0; i < table->PropertySetsCount; ++i) {
    const KSPROPERTY_SET& set = table->PropertySets[i];
    if (*set.Set != request.Set) continue;
    *setFound = true;
    for (ULONG j = 0; j < set.PropertiesCount; ++j) {
      if (set.PropertyItem[j].PropertyId == request.Id) return &set.PropertyItem[j];
    }
  }
  return nullptr;
}

NTSTATUS AnswerFromTable(const RequestTarget& target, const KSAUTOMATION_TABLE* table, const KSPROPERTY& request,
                         void* input, ULONG inputSize, void* output, ULONG outputSize, ULONG_PTR* information) {
  bool setFound = false;
  const KSPROPERTY_ITEM* item = FindPropertyItem(table, request, &setFound);
  if (item == nullptr) return STATUS_NOT_FOUND;
  const ULONG direction = request.Flags & DirectionFlags;
  PFNKSHANDLER handler = direction == KSPROPERTY_TYPE_GET   ? item->GetPropertyHandler
                         : direction == KSPROPERTY_TYPE_SET ? item->SetPropertyHandler
                                                            : item->SupportHandler;
  // Basic support with no handler answers the access flags itself; an item with only a get handler
  // gives KSPROPERTY_TYPE_GET.
  if (direction == KSPROPERTY_TYPE_BASICSUPPORT && handler == nullptr) {
    ULONG access = (item->GetPropertyHandler != nullptr ? KSPROPERTY_TYPE_GET : 0) |
                   (item->SetPropertyHandler != nullptr ? KSPROPERTY_TYPE_SET : 0);
    return AnswerValue(access, output, outputSize, information);
  }
  if (handler == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  // A MinProperty of 0 means a bare KSPROPERTY is enough input.
  const ULONG minProperty = item->MinProperty != 0 ? item->MinProperty : sizeof(KSPROPERTY);
  if (inputSize < minProperty) return STATUS_INVALID_BUFFER_SIZE;
  if (direction != KSPROPERTY_TYPE_BASICSUPPORT) {
    // Get and set need room for MinData; for example, with MinData 4 and no output buffer, this
    // gives STATUS_BUFFER_OVERFLOW with *information set to 4.
    NTSTATUS room = CheckRoom(item->MinData, outputSize, information);
    if (!NT_SUCCESS(room)) return room;
  }
  // The handler reads the buffer lengths and the input from the packet's stack location, so they
  // are filled in as a device control would fill them.
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(target.Irp);
  stack->MajorFunction = IRP_MJ_DEVICE_CONTROL;
  stack->Parameters.DeviceIoControl.InputBufferLength = inputSize;
  stack->Parameters.DeviceIoControl.OutputBufferLength = outputSize;
  stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
  target.Irp->IoStatus.Information = 0;
  NTSTATUS status = handler(target.Irp, static_cast<PKSIDENTIFIER>(input), outputSize != 0 ? output : nullptr);
  *information = target.Irp->IoStatus.Information;
  return status;
}

}  // namespace

NTSTATUS AnswerPropertyRequest(const RequestTarget& target, const void* input, ULONG inputSize, void* output,
                               ULONG outputSize, ULONG_PTR* information) {
  *information = 0;
  if (input == nullptr || inputSize < sizeof(KSPROPERTY)) return STATUS_INVALID_BUFFER_SIZE;
  if (output == nullptr && outputSize != 0) return STATUS_INVALID_PARAMETER;
  KSPROPERTY request;
  std::memcpy(&request, input, sizeof(request));
  const ULONG direction = request.Flags & DirectionFlags;
  // Exactly one direction bit: GET together with SET, or no direction bit, is rejected.
  if (direction != KSPROPERTY_TYPE_GET && direction != KSPROPERTY_TYPE_SET && direction != KSPROPERTY_TYPE_BASICSUPPORT) {
    return STATUS_INVALID_PARAMETER;
  }
  // Any flag outside the three directions and TOPOLOGY is rejected.
  if ((request.Flags & ~(DirectionFlags | KSPROPERTY_TYPE_TOPOLOGY)) != 0) return STATUS_INVALID_PARAMETER;
  if ((request.Flags & KSPROPERTY_TYPE_TOPOLOGY) != 0) {
    if (inputSize < sizeof(KSP_NODE)) return STATUS_INVALID_BUFFER_SIZE;
    KSP_NODE node;
    std::memcpy(&node, input, sizeof(node));
    if (node.NodeId >= target.Filter->NodeDescriptorsCount) return STATUS_INVALID_DEVICE_REQUEST;
    // The node's descriptor is found at NodeId times NodeDescriptorSize; a node without a table
    // gets STATUS_NOT_FOUND.
    const auto* descriptor = reinterpret_cast<const KSNODE_DESCRIPTOR*>(
        reinterpret_cast<const unsigned char*>(target.Filter->NodeDescriptors) + node.NodeId * target.Filter->NodeDescriptorSize);
    return AnswerFromTable(target, descriptor->AutomationTable, request, const_cast<void*>(input), inputSize, output,
                           outputSize, information);
  }
  // A filter's table may add items to KS's pin set (the proposed data format); those are the driver's.
  bool tableSet = false;
  // On a filter, an item in the driver's own table takes the request before KS's built-in pin and
  // topology answers.
  const bool tableItem = target.Pin == nullptr && FindPropertyItem(target.Filter->AutomationTable, request, &tableSet) != nullptr;
  // Pins never get the built-in answers; their requests go only to the pin's table.
  const bool ownSet = target.Pin == nullptr && !tableItem &&
                      (request.Set == KSPROPSETID_Pin || request.Set == KSPROPSETID_Topology);
  if (ownSet) {
    // The built-in sets answer only get requests.
    if (direction != KSPROPERTY_TYPE_GET) return STATUS_INVALID_DEVICE_REQUEST;
    const auto* bytes = static_cast<const unsigned char*>(input);
    if (request.Set == KSPROPSETID_Pin) {
      return AnswerPinProperty(target, request.Id, bytes, inputSize, output, outputSize, information);
    }
    return AnswerTopologyProperty(*target.Filter, request.Id, output, outputSize, information);
  }
  const KSAUTOMATION_TABLE* table = target.Pin != nullptr ? target.Pin->AutomationTable : target.Filter->AutomationTable;
  return AnswerFromTable(target, table, request, const_cast<void*>(input), inputSize, output, outputSize, information);
}

NTSTATUS FindEventItem(const KSAUTOMATION_TABLE* table, const void* input, ULONG inputSize, const KSEVENT_ITEM** item) {
  *item = nullptr;
  if (input == nullptr || inputSize < sizeof(KSEVENT)) return STATUS_INVALID_BUFFER_SIZE;
  KSEVENT request;
  std::memcpy(&request, input, sizeof(request));
  // Only enable requests are looked up here.
  if ((request.Flags & KSEVENT_TYPE_ENABLE) == 0) return STATUS_INVALID_PARAMETER;
  // Events on topology nodes are not looked up and get STATUS_NOT_FOUND.
  if ((request.Flags & KSEVENT_TYPE_TOPOLOGY) != 0) return STATUS_NOT_FOUND;
  if (table == nullptr) return STATUS_NOT_FOUND;
  for (ULONG i = 0; i < table->EventSetsCount; ++i) {
    const KSEVENT_SET& set = table->EventSets[i];
    if (*set.Set != request.Set) continue;
    for (ULONG j = 0; j < set.EventsCount; ++j) {
      if (set.EventItem[j].EventId != request.Id) continue;
      *item = &set.EventItem[j];
      return STATUS_SUCCESS;
    }
  }
  return STATUS_NOT_FOUND;
}

std::u16string MediaCategoryName(const GUID& name) {
  auto& store = Platform::Registry::RegistryStore::Instance();
  const std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\" +
                              Platform::FormatGuidWide(name, true);
  Platform::Registry::KeyRef key;
  // An empty result means no name; AnswerName turns it into STATUS_NOT_FOUND.
  if (store.Open(nullptr, path, &key) != Platform::Registry::Result::Success) return {};
  Platform::Registry::Value value;
  if (store.QueryValue(key, u"Name", &value) != Platform::Registry::Result::Success) return {};
  // The value's bytes are read as UTF-16 units, and an odd last byte is dropped.
  std::u16string text(value.data.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), value.data.data(), text.size() * sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

}  // namespace Platform::Ks
