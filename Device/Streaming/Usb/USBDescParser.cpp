#include "Device/Streaming/Usb/USBDescParser.h"

#include "Device/Streaming/Configuration/ConfigurationDump.h"
#include "Device/Streaming/Configuration/PortNameText.h"
#include "Device/Streaming/Support/BoundedStrings.h"
#include "Device/Streaming/Support/LittleEndian.h"
#include "Device/Streaming/Usb/DescriptorWalk.h"
#include "Device/Streaming/Usb/MidiJackDescriptor.h"
#include "Device/Streaming/Usb/SampleRateRanges.h"
#include "Platform/Kernel/Debug.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Usb/AudioCodes.h"

#include <type_traits>

namespace {

using namespace Platform::Usb::Audio;

// Class words pack bInterfaceClass into the low byte and bInterfaceSubClass into the high byte, as
// ClassWord builds them.
constexpr USHORT ClassWordAudioControl = 0x0101;
constexpr USHORT ClassWordAudioStreaming = 0x0201;
constexpr USHORT ClassWordMidiStreaming = 0x0301;
// ClassWord and AlternateZeroClassWord answer this when there is no interface, so it never matches
// one of the three class words above.
constexpr USHORT ClassWordMissing = 0xFFFF;
// Marks an associated slot that names no interface; AssociatedNumber also answers it for any
// computed number of 255 or more.
constexpr UCHAR NoInterface = 255;
// WalkMsPorts takes a MIDI streaming header only when its release word equals this exactly.
constexpr USHORT MidiStreamingRelease = 0x0100;
constexpr UCHAR FormatTypeII = 0x02;
constexpr UCHAR FormatTypeIII = 0x03;
constexpr USHORT FormatTagIeeeFloat = 0x0003;

// The shortest descriptors whose fields are read below; anything shorter is not taken for one.
constexpr UCHAR InterfaceBytes = sizeof(USB_INTERFACE_DESCRIPTOR);
constexpr UCHAR EndpointBytes = sizeof(USB_ENDPOINT_DESCRIPTOR);
constexpr UCHAR AudioEndpointBytes = 9;  // the version 1 and MIDI form, with bRefresh and bSynchAddress
constexpr UCHAR AssociationBytes = sizeof(USB_INTERFACE_ASSOCIATION_DESCRIPTOR);
constexpr UCHAR AcHeader1Bytes = 8;       // then one baInterfaceNr per streaming interface
constexpr UCHAR AcHeader2Bytes = 9;
constexpr UCHAR AsGeneral1Bytes = 7;
constexpr UCHAR AsGeneral2Bytes = 16;
constexpr UCHAR FormatType1Bytes = 8;     // version 1 types I and III, then 3 bytes per rate
constexpr UCHAR FormatType1IIBytes = 9;   // version 1 type II, then 3 bytes per rate
constexpr UCHAR FormatType2Bytes = 6;
constexpr UCHAR MsHeaderBytes = 7;
constexpr UCHAR MsGeneralBytes = 4;       // then one baAssocJackID per embedded jack
constexpr UCHAR MidiInJackBytes = 6;

// The length test makes sure every field of the standard interface descriptor lies inside this
// descriptor before a caller casts it.
bool IsInterfaceDescriptor(const UCHAR* d) { return d[1] == USB_INTERFACE_DESCRIPTOR_TYPE && d[0] >= InterfaceBytes; }
bool IsEndpointDescriptor(const UCHAR* d) { return d[1] == USB_ENDPOINT_DESCRIPTOR_TYPE && d[0] >= EndpointBytes; }
// bLength must be at least 3 so that the subtype byte d[2] belongs to this descriptor.
bool IsClassDescriptor(const UCHAR* d, UCHAR type, UCHAR subtype) { return d[0] >= 3 && d[1] == type && d[2] == subtype; }
bool IsClassInterface(const UCHAR* d, UCHAR subtype) { return IsClassDescriptor(d, CsInterface, subtype); }

// Performs no check of its own; every caller has already confirmed an interface descriptor, or
// holds a ref found as one.
const USB_INTERFACE_DESCRIPTOR* AsInterface(const UCHAR* d) {
  return reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(d);
}

// An audio control interface: its alternate setting 0 descriptor.
bool IsAcInterface(const UCHAR* d) {
  return IsInterfaceDescriptor(d) && USBDescParser::ClassWord(AsInterface(d)) == ClassWordAudioControl &&
         AsInterface(d)->bAlternateSetting == 0;
}

// Maps the header's BCD bcdADC to a class version. For example, 0x0100 gives 1, 0x0200 gives 2,
// and 0x0300 or any higher value gives 3.
ULONG VersionOf(USHORT bcdADC) {
  if (bcdADC < 0x0200) return 1;
  if (bcdADC < 0x0300) return 2;
  return 3;
}

// The interface's setters act on the current configuration; without one they answer `missing`. A
// setter of the record that answers nothing succeeds; the MIDI record's count setters answer a count,
// which goes back as it is.
template <typename Configuration, typename Answer, typename... Parameters, typename... Arguments>
NTSTATUS SetOn(Configuration* configuration, NTSTATUS missing, Answer (Configuration::*set)(Parameters...),
               Arguments... arguments) {
  if (configuration == nullptr) return missing;
  if constexpr (std::is_void_v<Answer>) {
    (configuration->*set)(arguments...);
    return STATUS_SUCCESS;
  } else {
    return static_cast<NTSTATUS>((configuration->*set)(arguments...));
  }
}

using Audio = AudioStreamerConfiguration;
using Midi = MidiStreamerConfiguration;

// Used only to label the class of a fallback association in debug output.
const char* ClassName(USHORT classWord) {
  switch (classWord) {
    case ClassWordAudioControl:
      return "INTERFACE_CLASS_AUDIO_CONTROL";
    case ClassWordAudioStreaming:
      return "INTERFACE_CLASS_AUDIO_STREAMING";
    case ClassWordMidiStreaming:
      return "INTERFACE_CLASS_MIDI_STREAMING";
    default:
      return "UNKNOWN INTERFACE CLASS!";
  }
}

}  // namespace

USBDescParser::USBDescParser() = default;

// Drops the built records and the cached strings. The descriptor buffers are only borrowed and are
// never freed here.
USBDescParser::~USBDescParser() {
  DropMidiConfiguration();
  DropAudioConfigurations();
  FreeStrings();
}

// ---------------------------------------------------------------------------------------------
// Descriptor walking

ULONG USBDescParser::GetDescriptorCount() {
  // A count of 0 means "not yet walked", because a walked configuration always counts at least its
  // own descriptor.
  if (descriptorCount_ != 0 || configuration_ == nullptr) return descriptorCount_;
  const auto* bytes = reinterpret_cast<const UCHAR*>(configuration_);
  // Index 0 is the configuration descriptor itself. For example, a 9-byte configuration descriptor
  // followed by a 9-byte interface and a 7-byte endpoint gives a count of 3, at offsets 0, 9 and
  // 18.
  ULONG count = 1;
  ULONG offset = configuration_->bLength;
  DescriptorStep step = DescriptorStep::Whole;
  while ((step = StepAt(bytes, offset, configurationLimit_)) == DescriptorStep::Whole) {
    ++count;
    offset += bytes[offset];
  }
  // Bytes remain before the limit that did not form a whole descriptor; the walk has stopped
  // there.
  if (offset < configurationLimit_) {
    DbgPrint("USBDescParser: descriptor walk stops at byte %u of %u (bLength %u)\n", offset, configurationLimit_,
             bytes[offset]);
  }
  descriptorCount_ = count;
  // Attach reads this flag right after the first count and refuses the configuration when it is
  // set.
  descriptorOverrun_ = step == DescriptorStep::Overrun;
  return count;
}

// No bounds check: refs come only from First, Next and the alternate setting 0 table, all of which
// stay within the counted descriptors.
const UCHAR* USBDescParser::At(const DescriptorRef& ref) const {
  return reinterpret_cast<const UCHAR*>(configuration_) + ref.Offset;
}

// Index 1 is the first descriptor after the configuration descriptor, so a count below 2 means
// there is nothing to walk.
bool USBDescParser::First(DescriptorRef* ref) {
  if (GetDescriptorCount() < 2) return false;
  *ref = {1, configuration_->bLength};
  return true;
}

// Bounded by the cached count, so Next never steps past the last whole descriptor. It advances by
// the current bLength, exactly as the counting walk did.
bool USBDescParser::Next(DescriptorRef* ref) {
  if (ref->Index + 1 >= GetDescriptorCount()) return false;
  ref->Offset += At(*ref)[0];
  ++ref->Index;
  return true;
}

// Walks forward from the configuration descriptor at {0, 0}, so the cost grows with the index.
bool USBDescParser::RefAt(ULONG index, DescriptorRef* ref) {
  if (index >= GetDescriptorCount()) return false;
  *ref = {0, 0};
  while (ref->Index < index) Next(ref);
  return true;
}

const UCHAR* USBDescParser::GetDescriptor(ULONG index) {
  DescriptorRef ref;
  return RefAt(index, &ref) ? At(ref) : nullptr;
}

// The search includes the descriptor at start itself and answers its index, or -1 when no later
// descriptor matches.
LONG USBDescParser::FindDescriptor(ULONG start, UCHAR type, UCHAR subtype) {
  DescriptorRef ref;
  if (!RefAt(start, &ref)) return -1;
  do {
    if (IsClassDescriptor(At(ref), type, subtype)) return static_cast<LONG>(ref.Index);
  } while (Next(&ref));
  return -1;
}

// A count of 0 is not cached, so a configuration with no interface descriptors is walked again on
// every call. The walk also fills the alternate setting 0 table that AlternateZero reads.
ULONG USBDescParser::CountInterfaceDescriptors() {
  if (interfaceDescriptorCount_ != 0) return interfaceDescriptorCount_;
  ULONG count = 0;
  DescriptorRef ref;
  if (!First(&ref)) return 0;
  do {
    const UCHAR* d = At(ref);
    if (!IsInterfaceDescriptor(d)) continue;
    const USB_INTERFACE_DESCRIPTOR* interface = AsInterface(d);
    char line[256];
    FormatNarrowStringBounded(line, sizeof line, "Interface descriptor %u is for Interface number %u, Alt Setting %u\n",
                              count, interface->bInterfaceNumber, interface->bAlternateSetting);
    DbgPrint("%s", line);
    UCHAR number = interface->bInterfaceNumber;
    // Index 0 means "unset". That works because index 0 is the configuration descriptor, which is
    // never an interface. When an interface number repeats alternate setting 0, the first one
    // found wins.
    if (interface->bAlternateSetting == 0 && alternateZeroIndex_[number] == 0) {
      alternateZeroIndex_[number] = static_cast<USHORT>(ref.Index);
      alternateZeroOffset_[number] = static_cast<USHORT>(ref.Offset);
    }
    ++count;
  } while (Next(&ref));
  interfaceDescriptorCount_ = count;
  return count;
}

// Calls CountInterfaceDescriptors first so the table is filled before it is read.
bool USBDescParser::AlternateZero(UCHAR number, DescriptorRef* ref) {
  CountInterfaceDescriptors();
  if (alternateZeroIndex_[number] == 0) return false;
  *ref = {alternateZeroIndex_[number], alternateZeroOffset_[number]};
  return true;
}

// Alternate setting 0 comes from the cached table; any other setting is found by a linear walk
// that takes the first interface with that number and setting.
bool USBDescParser::FindInterfaceRef(UCHAR number, UCHAR alternateSetting, DescriptorRef* ref) {
  if (alternateSetting == 0) return AlternateZero(number, ref);
  if (!First(ref)) return false;
  do {
    const UCHAR* d = At(*ref);
    if (IsInterfaceDescriptor(d) && AsInterface(d)->bInterfaceNumber == number &&
        AsInterface(d)->bAlternateSetting == alternateSetting) {
      return true;
    }
  } while (Next(ref));
  return false;
}

LONG USBDescParser::FindInterfaceDescriptor(UCHAR number, UCHAR alternateSetting) {
  DescriptorRef ref;
  return FindInterfaceRef(number, alternateSetting, &ref) ? static_cast<LONG>(ref.Index) : -1;
}

const USB_INTERFACE_DESCRIPTOR* USBDescParser::GetInterface(UCHAR number, UCHAR alternateSetting) {
  DescriptorRef ref;
  return FindInterfaceRef(number, alternateSetting, &ref) ? AsInterface(At(ref)) : nullptr;
}

// Answers the last interface descriptor at or before index, including index itself. For example,
// with an interface at 1, a class descriptor at 2 and an endpoint at 3, index 3 gives 1. It
// answers -1 for index 0, for an index out of range, or when no interface descriptor comes before
// index.
LONG USBDescParser::ContainingInterface(ULONG index) {
  DescriptorRef ref;
  if (index == 0 || index >= GetDescriptorCount() || !First(&ref)) return -1;
  LONG containing = -1;
  do {
    if (IsInterfaceDescriptor(At(ref))) containing = static_cast<LONG>(ref.Index);
  } while (ref.Index < index && Next(&ref));
  return containing;
}

// For example, class 1 with subclass 2 gives 0x0201, which is ClassWordAudioStreaming.
USHORT USBDescParser::ClassWord(const USB_INTERFACE_DESCRIPTOR* interface) {
  if (interface == nullptr) return ClassWordMissing;
  return static_cast<USHORT>(interface->bInterfaceClass | interface->bInterfaceSubClass << 8);
}

// Classifies an interface number by its alternate setting 0 descriptor alone.
USHORT USBDescParser::AlternateZeroClassWord(UCHAR number) {
  DescriptorRef ref;
  return AlternateZero(number, &ref) ? ClassWord(AsInterface(At(ref))) : ClassWordMissing;
}

// ---------------------------------------------------------------------------------------------
// Audio control interfaces and what is associated with them

ULONG USBDescParser::CountAcInterfaces() {
  // Counts audio control interfaces with alternate setting 0, which are the same ones
  // FindAcFunction numbers from 0.
  ULONG count = 0;
  DescriptorRef ref;
  if (!First(&ref)) return 0;
  do {
    if (IsAcInterface(At(ref))) ++count;
  } while (Next(&ref));
  return count;
}

// ordinal counts audio control interfaces in descriptor order from 0. previous follows one
// descriptor behind, so FindAcFunctionAt can test whether an interface association directly
// precedes the interface.
bool USBDescParser::FindAcFunction(ULONG ordinal, AcFunction* function) {
  DescriptorRef ref;
  DescriptorRef previous = {0, 0};
  ULONG seen = 0;
  if (!First(&ref)) return false;
  do {
    // The post-increment compares the old count, so ordinal 0 matches the first audio control
    // interface.
    if (IsAcInterface(At(ref)) && seen++ == ordinal) {
      FindAcFunctionAt(ref, previous, ordinal, function);
      return true;
    }
    previous = ref;
  } while (Next(&ref));
  return false;
}

// Every lookup by ordinal runs this anew; the only caching of its results is in
// CountConfigurationsOnce.
void USBDescParser::FindAcFunctionAt(const DescriptorRef& interface, const DescriptorRef& previous, ULONG ordinal,
                                     AcFunction* function) {
  // The fields are reset first so that a function without a valid header reads as version 0 with
  // no association and no associated interfaces.
  function->Ordinal = ordinal;
  function->Interface = interface;
  function->HasHeader = false;
  function->Version = 0;
  function->Association = nullptr;
  function->AssociatedCount = 0;
  // The header is the descriptor right after the interface; it must be one, long enough for the
  // fields of its version, before anything is read from it.
  DescriptorRef header = interface;
  if (Next(&header) && IsClassInterface(At(header), AcHeader) && At(header)[0] >= AcHeader1Bytes) {
    // bcdADC is read from bytes 3 and 4 of the header. A version 1 header needs only 8 bytes,
    // while a later version also needs the ninth.
    ULONG version = VersionOf(ReadLittleEndian16(At(header) + 3));
    if (version == 1 || At(header)[0] >= AcHeader2Bytes) {
      function->Header = header;
      function->HasHeader = true;
      function->Version = version;
    }
  }
  // Without a header nothing is associated, so the function has no streams and no MIDI.
  if (!function->HasHeader) return;
  // An interface association is used only for version 2 and later, and only when it is the very
  // descriptor before the audio control interface. previous.Index of 0 means there is none.
  if (function->Version >= 2 && previous.Index != 0 && At(previous)[1] == USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE &&
      At(previous)[0] >= AssociationBytes) {
    function->Association = reinterpret_cast<const USB_INTERFACE_ASSOCIATION_DESCRIPTOR*>(At(previous));
  }
  function->AssociatedCount = AssociatedCount(*function);
  for (ULONG i = 0; i < function->AssociatedCount; ++i) function->Associated[i] = AssociatedNumber(*function, i);
}

// The three sources are tried in order. First comes the association's bInterfaceCount, which
// counts the control interface too. Next comes, for version 1, one baInterfaceNr byte per header
// byte past 8. Last comes the walk below.
ULONG USBDescParser::AssociatedCount(const AcFunction& function) {
  if (!function.HasHeader) return 0;
  if (function.Association != nullptr) return function.Association->bInterfaceCount;
  // For example, a version 1 header of 10 bytes lists 2 streaming interfaces.
  if (function.Version == 1) return At(function.Header)[0] - AcHeader1Bytes;
  ULONG count = 1;
  DescriptorRef ref = function.Interface;
  // The walk starts at 1 for the control interface itself and counts each following alternate
  // setting 0 audio interface. It stops at the first interface of another class, at the next
  // control interface, or at MaxAssociatedInterfaces.
  while (Next(&ref) && count < MaxAssociatedInterfaces) {
    const UCHAR* d = At(ref);
    if (!IsInterfaceDescriptor(d)) continue;
    const USB_INTERFACE_DESCRIPTOR* interface = AsInterface(d);
    if (interface->bInterfaceClass != InterfaceClassAudio || ClassWord(interface) == ClassWordAudioControl) break;
    if (interface->bAlternateSetting == 0) ++count;
  }
  return count;
}

// Answers the interface number in associated slot i, using the same source that AssociatedCount
// chose.
UCHAR USBDescParser::AssociatedNumber(const AcFunction& function, ULONG i) {
  if (function.Association != nullptr) {
    ULONG number = function.Association->bFirstInterface + i;
    // For example, bFirstInterface 254 with i = 2 gives 256, which becomes NoInterface rather than
    // wrapping to 0.
    return number < NoInterface ? static_cast<UCHAR>(number) : NoInterface;
  }
  if (function.Version == 1) {
    // baInterfaceNr entries start at byte 8 of the version 1 header. An entry is used only if its
    // alternate setting 0 descriptor comes after the header; otherwise the fallback walk chooses.
    UCHAR number = At(function.Header)[AcHeader1Bytes + i];
    DescriptorRef named;
    if (AlternateZero(number, &named) && named.Index > function.Header.Index) return number;
    DbgPrint("USBDescParser: rejecting UAC1 baInterfaceNr association for AC index=%u associatedIndex=%u "
             "interfaceNum=%u because it does not follow the AC header\n",
             function.Ordinal, i, number);
    return FallbackAssociatedNumber(function, i);
  }
  // Without an association, slot 0 of a version 2 or later function is the control interface
  // itself, matching the count of 1 that AssociatedCount starts from.
  if (i == 0) return AsInterface(At(function.Interface))->bInterfaceNumber;
  ULONG seen = 0;
  DescriptorRef ref = function.Interface;
  while (Next(&ref)) {
    const UCHAR* d = At(ref);
    if (!IsInterfaceDescriptor(d)) continue;
    const USB_INTERFACE_DESCRIPTOR* interface = AsInterface(d);
    if (interface->bInterfaceClass != InterfaceClassAudio) break;
    if (interface->bAlternateSetting == 0 && ++seen == i) return interface->bInterfaceNumber;
  }
  return NoInterface;
}

// Takes the i-th alternate setting 0 streaming interface, audio or MIDI, after the header. It
// skips other classes and stops at the next audio control interface.
UCHAR USBDescParser::FallbackAssociatedNumber(const AcFunction& function, ULONG i) {
  ULONG seen = 0;
  DescriptorRef ref = function.Header;
  while (Next(&ref)) {
    const UCHAR* d = At(ref);
    if (!IsInterfaceDescriptor(d) || AsInterface(d)->bAlternateSetting != 0) continue;
    USHORT classWord = ClassWord(AsInterface(d));
    if (classWord == ClassWordAudioControl) break;
    if (classWord != ClassWordAudioStreaming && classWord != ClassWordMidiStreaming) continue;
    if (seen++ == i) {
      UCHAR number = AsInterface(d)->bInterfaceNumber;
      DbgPrint("USBDescParser: using fallback associated interface for AC index=%u associatedIndex=%u -> "
               "interfaceNum=%u class=%s\n",
               function.Ordinal, i, number, ClassName(classWord));
      return number;
    }
  }
  return NoInterface;
}

// Each of these lookups rebuilds the function with a walk from the first descriptor. 0 can stand
// for "no header" because index 0 is the configuration descriptor.
ULONG USBDescParser::AcHeaderIndex(ULONG ordinal) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) && function.HasHeader ? function.Header.Index : 0;
}

ULONG USBDescParser::AcVersion(ULONG ordinal) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) ? function.Version : 0;
}

const USB_INTERFACE_ASSOCIATION_DESCRIPTOR* USBDescParser::FindInterfaceAssociation(ULONG ordinal) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) ? function.Association : nullptr;
}

ULONG USBDescParser::AssociatedInterfaceCount(ULONG ordinal) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) ? function.AssociatedCount : 0;
}

UCHAR USBDescParser::AssociatedInterfaceNumber(ULONG ordinal, ULONG i) {
  AcFunction function;
  if (!FindAcFunction(ordinal, &function) || i >= function.AssociatedCount) return NoInterface;
  return function.Associated[i];
}

// Filters the associated slots by the class word of each interface's alternate setting 0. Slot 0
// of a version 2 function has the control class word, so it never counts as a stream.
ULONG USBDescParser::CountAssociated(const AcFunction& function, USHORT classWord) {
  ULONG count = 0;
  for (ULONG i = 0; i < function.AssociatedCount; ++i) {
    UCHAR number = function.Associated[i];
    if (number != NoInterface && AlternateZeroClassWord(number) == classWord) ++count;
  }
  return count;
}

// k counts only the matching slots, in slot order. For example, with slots holding control, audio
// streaming and MIDI streaming interfaces, k = 0 with the MIDI class word gives the third slot.
UCHAR USBDescParser::StreamingInterfaceNumber(const AcFunction& function, USHORT classWord, ULONG k) {
  ULONG seen = 0;
  for (ULONG i = 0; i < function.AssociatedCount; ++i) {
    UCHAR number = function.Associated[i];
    if (number == NoInterface || AlternateZeroClassWord(number) != classWord) continue;
    if (seen++ == k) return number;
  }
  return NoInterface;
}

ULONG USBDescParser::CountAsInterfaces(ULONG ordinal) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) ? CountAssociated(function, ClassWordAudioStreaming) : 0;
}

ULONG USBDescParser::CountMsInterfaces(ULONG ordinal) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) ? CountAssociated(function, ClassWordMidiStreaming) : 0;
}

// Resolves the k-th audio streaming interface to the given alternate setting and answers the index
// just after its interface descriptor, where its general descriptor is expected.
LONG USBDescParser::StreamReference(const AcFunction& function, ULONG k, UCHAR alternateSetting) {
  UCHAR number = StreamingInterfaceNumber(function, ClassWordAudioStreaming, k);
  DescriptorRef ref;
  if (number == NoInterface || !FindInterfaceRef(number, alternateSetting, &ref)) return -1;
  // If the interface descriptor is the last one, this index equals the descriptor count, which is
  // why callers pass it through SkipInvalidReference.
  return static_cast<LONG>(ref.Index + 1);
}

LONG USBDescParser::AsReference(ULONG ordinal, ULONG k, UCHAR alternateSetting) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) ? StreamReference(function, k, alternateSetting) : -1;
}

// Unlike AsReference, this answers the index of the interface descriptor itself, as WalkMsPorts
// expects.
LONG USBDescParser::MsInterfaceIndex(ULONG ordinal, ULONG k) {
  AcFunction function;
  if (!FindAcFunction(ordinal, &function)) return -1;
  UCHAR number = StreamingInterfaceNumber(function, ClassWordMidiStreaming, k);
  DescriptorRef ref;
  if (number == NoInterface || !AlternateZero(number, &ref)) return -1;
  return static_cast<LONG>(ref.Index);
}

// ---------------------------------------------------------------------------------------------
// Streams

ULONG USBDescParser::GetHostStreamDirection(ULONG index) {
  // Answers 1 for an IN endpoint and 0 for an OUT endpoint. An invalid index or a missing
  // containing interface also gives 0, and a missing alternate setting 1, or one without
  // endpoints, gives 1.
  ULONG count = GetDescriptorCount();
  if (index >= count) {
    DbgPrint("USBDescParser: GetHostStreamDirection received invalid descriptorIndex=%u descriptorCount=%u\n", index,
             count);
    return 0;
  }
  LONG containing = ContainingInterface(index);
  if (containing < 0) {
    DbgPrint("USBDescParser: GetHostStreamDirection could not find containing interface for descriptorIndex=%u\n",
             index);
    return 0;
  }
  // The direction is that of alternate setting 1, whichever setting the caller asked about:
  // alternate setting 0 of a streaming interface has no endpoints.
  DescriptorRef ref;
  if (!FindInterfaceRef(AsInterface(GetDescriptor(containing))->bInterfaceNumber, 1, &ref)) return 1;
  const UCHAR* last = nullptr;
  // The walk stops at the next interface descriptor, so only the endpoints of alternate setting 1
  // are seen.
  while (Next(&ref) && !IsInterfaceDescriptor(At(ref))) {
    const UCHAR* d = At(ref);
    if (!IsEndpointDescriptor(d)) continue;
    const auto* endpoint = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(d);
    // The first isochronous endpoint decides. For example, an isochronous OUT data endpoint
    // followed by an isochronous IN endpoint gives 0.
    if ((endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_ISOCHRONOUS) {
      return USB_ENDPOINT_DIRECTION_IN(endpoint->bEndpointAddress) ? 1 : 0;
    }
    last = d;
  }
  // Without an isochronous endpoint, the last endpoint seen decides.
  if (last == nullptr) return 1;
  return USB_ENDPOINT_DIRECTION_IN(reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(last)->bEndpointAddress) ? 1 : 0;
}

// True means the caller should skip this stream. A negative reference is logged as its unsigned
// value.
bool USBDescParser::SkipInvalidReference(LONG reference, ULONG ordinal, ULONG k, UCHAR alternateSetting,
                                         const char* doing) {
  if (reference >= 0 && static_cast<ULONG>(reference) < GetDescriptorCount()) return false;
  DbgPrint("USBDescParser: skipping invalid audio streaming descriptor index=%u for AC index=%u streamingIndex=%u "
           "alt=%u while %s direction\n",
           static_cast<ULONG>(reference), ordinal, k, alternateSetting, doing);
  return true;
}

// Streams are visited in associated order, and those whose reference is out of range are left out
// of the count.
ULONG USBDescParser::CountStreams(const AcFunction& function, ULONG direction, UCHAR alternateSetting) {
  ULONG streams = CountAssociated(function, ClassWordAudioStreaming);
  ULONG count = 0;
  for (ULONG k = 0; k < streams; ++k) {
    LONG reference = StreamReference(function, k, alternateSetting);
    if (SkipInvalidReference(reference, function.Ordinal, k, alternateSetting, "counting")) continue;
    if (GetHostStreamDirection(static_cast<ULONG>(reference)) == direction) ++count;
  }
  return count;
}

// Fills at most room segments, taking the format and channels of each stream whose direction
// matches; the return value is the number filled.
ULONG USBDescParser::StreamSegments(const AcFunction& function, ULONG direction, UCHAR alternateSetting,
                                    StreamSegment* segments, ULONG room) {
  ULONG streams = CountAssociated(function, ClassWordAudioStreaming);
  ULONG count = 0;
  for (ULONG k = 0; k < streams && count < room; ++k) {
    LONG reference = StreamReference(function, k, alternateSetting);
    if (SkipInvalidReference(reference, function.Ordinal, k, alternateSetting, "building")) continue;
    auto stream = static_cast<ULONG>(reference);
    if (GetHostStreamDirection(stream) != direction) continue;
    segments[count].Format = GetSampleFormat(function.Version, AsGeneralAt(stream), FormatTypeAfter(stream));
    segments[count].ChannelCount = StreamChannels(stream, function.Version);
    ++count;
  }
  return count;
}

// Answers the reference of the first stream, in associated order, whose direction matches, or -1.
LONG USBDescParser::FirstStream(const AcFunction& function, ULONG direction, UCHAR alternateSetting) {
  ULONG streams = CountAssociated(function, ClassWordAudioStreaming);
  for (ULONG k = 0; k < streams; ++k) {
    LONG reference = StreamReference(function, k, alternateSetting);
    if (SkipInvalidReference(reference, function.Ordinal, k, alternateSetting, "finding")) continue;
    if (GetHostStreamDirection(static_cast<ULONG>(reference)) == direction) return reference;
  }
  return -1;
}

// Prefers a render stream and takes capture only when the function has no render stream at this
// alternate setting.
LONG USBDescParser::RenderElseCaptureStream(const AcFunction& function, UCHAR alternateSetting) {
  LONG render = FirstStream(function, DirectionRender, alternateSetting);
  return render >= 0 ? render : FirstStream(function, DirectionCapture, alternateSetting);
}

// Maps a stream reference back to the number of the interface it belongs to; a negative reference
// or no containing interface gives -1.
LONG USBDescParser::StreamInterfaceNumber(LONG reference) {
  LONG containing = reference >= 0 ? ContainingInterface(static_cast<ULONG>(reference)) : -1;
  return containing >= 0 ? AsInterface(GetDescriptor(static_cast<ULONG>(containing)))->bInterfaceNumber : -1;
}

ULONG USBDescParser::CountDirection(ULONG ordinal, ULONG direction, UCHAR alternateSetting) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) ? CountStreams(function, direction, alternateSetting) : 0;
}

LONG USBDescParser::FindDirection(ULONG ordinal, ULONG direction, UCHAR alternateSetting) {
  AcFunction function;
  return FindAcFunction(ordinal, &function) ? FirstStream(function, direction, alternateSetting) : -1;
}

// The general descriptor must be the descriptor at the reference itself, which is the one right
// after the interface descriptor.
const UCHAR* USBDescParser::AsGeneralAt(ULONG reference) {
  const UCHAR* d = GetDescriptor(reference);
  return d != nullptr && IsClassInterface(d, AsGeneral) ? d : nullptr;
}

// The format type descriptor of the interface a reference lies in: the search ends at the next
// interface, so a setting without one never borrows the next interface's format.
const UCHAR* USBDescParser::FormatTypeAfter(ULONG reference) {
  // An index outside the walked descriptors has no format type.
  DescriptorRef ref;
  if (!RefAt(reference, &ref)) return nullptr;
  do {
    const UCHAR* d = At(ref);
    if (IsInterfaceDescriptor(d)) return nullptr;
    if (IsClassInterface(d, AsFormatType)) return d;
  } while (Next(&ref));
  return nullptr;
}

SampleFormat USBDescParser::GetSampleFormat(ULONG uacVersion, const UCHAR* asGeneral, const UCHAR* formatType) {
  if (asGeneral == nullptr || formatType == nullptr) return SAMPLE_FORMAT_INVALID;
  if (!IsClassInterface(asGeneral, AsGeneral) || !IsClassInterface(formatType, AsFormatType)) {
    return SAMPLE_FORMAT_INVALID;
  }
  if (uacVersion == 1) {
    if (asGeneral[0] < AsGeneral1Bytes || formatType[0] < FormatType1Bytes || formatType[3] != FormatTypeI) {
      return SAMPLE_FORMAT_INVALID;
    }
    // In version 1, wFormatTag is at bytes 5 and 6 of the general descriptor, while bSubframeSize
    // and bBitResolution are at bytes 5 and 6 of the format type.
    USHORT tag = ReadLittleEndian16(asGeneral + 5);
    UCHAR subframe = formatType[5];
    if (tag == FormatTagPcm) {
      if (subframe == 2) return SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN;
      if (subframe == 3) return SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN;
      if (subframe == 4) return SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN;
      return SAMPLE_FORMAT_INVALID;
    }
    // Float is taken only for 4-byte subframes holding 32 bits.
    if (tag == FormatTagIeeeFloat && subframe == 4 && formatType[6] == 32) return SAMPLE_FORMAT_FLOAT;
    return SAMPLE_FORMAT_INVALID;
  }
  // Any version other than 1 uses this layout: bmFormats at bytes 6 to 9 of the general
  // descriptor, with bSubslotSize and bBitResolution at bytes 4 and 5 of the format type.
  if (asGeneral[0] < AsGeneral2Bytes || formatType[0] < FormatType2Bytes || formatType[3] != FormatTypeI) {
    return SAMPLE_FORMAT_INVALID;
  }
  ULONG formats = ReadLittleEndian32(asGeneral + 6);
  UCHAR subslot = formatType[4];
  // The PCM bit is tested before the float bit, so a setting that claims both is read as PCM. For
  // example, PCM with bSubslotSize 3 gives 24-bit little endian.
  if ((formats & FormatBitPcm) != 0) {
    if (subslot == 2) return SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN;
    if (subslot == 3) return SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN;
    if (subslot == 4) return SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN;
    return SAMPLE_FORMAT_INVALID;
  }
  if ((formats & FormatBitFloat) != 0 && subslot == 4 && formatType[5] == 32) return SAMPLE_FORMAT_FLOAT;
  return SAMPLE_FORMAT_INVALID;
}

ULONG USBDescParser::StreamChannels(ULONG asReference, ULONG uacVersion) {
  if (uacVersion == 1) {
    const UCHAR* format = FormatTypeAfter(asReference);
    if (format == nullptr || format[0] < FormatType1Bytes) return 0;
    return format[3] == FormatTypeI || format[3] == FormatTypeIII ? format[4] : 0;
  }
  const UCHAR* general = AsGeneralAt(asReference);
  return general != nullptr && general[0] >= AsGeneral2Bytes ? general[10] : 0;
}

// Multiplies the number of matching streams by the channel count of the first stream; the other
// streams' channel counts are not read. For example, 2 render streams whose first has 2 channels
// give 4.
ULONG USBDescParser::DirectionChannels(ULONG ordinal, ULONG direction, UCHAR alternateSetting) {
  AcFunction function;
  if (!FindAcFunction(ordinal, &function)) return 0;
  LONG first = FirstStream(function, direction, alternateSetting);
  if (first < 0) return 0;
  return CountStreams(function, direction, alternateSetting) * StreamChannels(first, function.Version);
}

// Only the first stream of the direction decides the format.
SampleFormat USBDescParser::DirectionSampleFormat(ULONG ordinal, ULONG direction, UCHAR alternateSetting) {
  AcFunction function;
  if (!FindAcFunction(ordinal, &function)) return SAMPLE_FORMAT_INVALID;
  LONG first = FirstStream(function, direction, alternateSetting);
  if (first < 0) return SAMPLE_FORMAT_INVALID;
  return GetSampleFormat(function.Version, AsGeneralAt(first), FormatTypeAfter(first));
}

// The format type descriptor that lists a version 1 configuration's discrete rates, the byte
// where they start and how many whole 3-byte entries it both claims and holds.
const UCHAR* USBDescParser::DiscreteRateSource(const AcFunction& function, UCHAR alternateSetting, ULONG* first,
                                               ULONG* count) {
  // Only version 1 format type descriptors carry a list of discrete rates here, and they are read
  // from the render stream when there is one, otherwise from capture.
  if (function.Version != 1) return nullptr;
  LONG stream = RenderElseCaptureStream(function, alternateSetting);
  if (stream < 0) return nullptr;
  const UCHAR* format = FormatTypeAfter(stream);
  if (format == nullptr || format[0] < FormatType1Bytes) return nullptr;
  ULONG claimed = 0;
  if (format[3] == FormatTypeI || format[3] == FormatTypeIII) {
    *first = FormatType1Bytes;
    claimed = format[7];
  } else if (format[3] == FormatTypeII && format[0] >= FormatType1IIBytes) {
    *first = FormatType1IIBytes;
    claimed = format[8];
  } else {
    return nullptr;
  }
  // For example, bLength 14 with rates starting at byte 8 holds 2 whole entries, so a claim of 3
  // gives a count of 2.
  ULONG present = (format[0] - *first) / 3;
  *count = claimed < present ? claimed : present;
  return format;
}

// Only rates that IsPlausibleSampleRate accepts are stored, so the answer can be smaller than the
// entry count. Callers pass arrays of MaxDiscreteRates.
ULONG USBDescParser::DiscreteRates(ULONG ordinal, UCHAR alternateSetting, PULONG rates) {
  AcFunction function;
  ULONG first = 0;
  ULONG entries = 0;
  if (!FindAcFunction(ordinal, &function)) return 0;
  const UCHAR* format = DiscreteRateSource(function, alternateSetting, &first, &entries);
  if (format == nullptr) return 0;
  ULONG count = 0;
  for (ULONG entry = 0; entry < entries; ++entry) {
    ULONG rate = ReadLittleEndian24(format + first + 3 * entry);
    if (IsPlausibleSampleRate(rate)) rates[count++] = rate;
  }
  return count;
}

// Reruns the whole discovery and discards the rates, keeping only how many passed.
ULONG USBDescParser::DiscreteRateCount(ULONG ordinal, UCHAR alternateSetting) {
  ULONG rates[MaxDiscreteRates];
  return DiscreteRates(ordinal, alternateSetting, rates);
}

// k counts only plausible rates, in descriptor order; a k past them gives 0.
ULONG USBDescParser::GetDiscreteRate(ULONG ordinal, UCHAR alternateSetting, ULONG k) {
  ULONG rates[MaxDiscreteRates];
  return k < DiscreteRates(ordinal, alternateSetting, rates) ? rates[k] : 0;
}

// Audio configuration index i is read at alternate setting i + 1. A configuration index with no
// audio configuration supports no rate.
bool USBDescParser::SupportsRate(ULONG configurationIndex, ULONG rate) {
  LONG ordinal = ConfigurationAcOrdinal(ParserKindAudio, configurationIndex);
  if (ordinal < 0) return false;
  ULONG rates[MaxDiscreteRates];
  ULONG count = DiscreteRates(static_cast<ULONG>(ordinal), static_cast<UCHAR>(configurationIndex + 1), rates);
  for (ULONG k = 0; k < count; ++k) {
    if (rates[k] == rate) return true;
  }
  return false;
}

// Searches the interface of the first render stream for the first isochronous IN endpoint. Version
// 1 takes any such endpoint, while later versions also require the feedback usage bits; the answer
// is its descriptor index, or -1.
LONG USBDescParser::FindFeedbackEndpoint(ULONG ordinal, UCHAR alternateSetting) {
  AcFunction function;
  if (!FindAcFunction(ordinal, &function)) return -1;
  LONG render = FirstStream(function, DirectionRender, alternateSetting);
  if (render < 0) return -1;
  DescriptorRef ref;
  if (!RefAt(static_cast<ULONG>(ContainingInterface(render)), &ref)) return -1;
  while (Next(&ref) && !IsInterfaceDescriptor(At(ref))) {
    const UCHAR* d = At(ref);
    if (!IsEndpointDescriptor(d)) continue;
    const auto* endpoint = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(d);
    if ((endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_ISOCHRONOUS) continue;
    if (!USB_ENDPOINT_DIRECTION_IN(endpoint->bEndpointAddress)) continue;
    if (function.Version >= 2 && (endpoint->bmAttributes & USB_ENDPOINT_USAGE_MASK) != USB_ENDPOINT_USAGE_FEEDBACK) {
      continue;
    }
    return static_cast<LONG>(ref.Index);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Configurations

void USBDescParser::CountConfigurationsOnce() {
  // Runs its walk once per attach, until ForgetCounts clears the flag. An audio control function
  // with at least one audio streaming interface becomes an audio configuration, up to
  // MaxAudioConfigurations. Only the first function with MIDI streaming interfaces becomes the
  // MIDI configuration.
  if (configurationsCounted_) return;
  configurationsCounted_ = true;
  audioConfigurationCount_ = 0;
  midiConfigurationCount_ = 0;
  DescriptorRef ref;
  DescriptorRef previous = {0, 0};
  // ordinal counts every control interface, even those that yield no configuration. For example, a
  // MIDI-only function followed by an audio one maps audio configuration 0 to ordinal 1 and MIDI
  // to ordinal 0.
  ULONG ordinal = 0;
  if (!First(&ref)) return;
  do {
    if (IsAcInterface(At(ref))) {
      AcFunction function;
      FindAcFunctionAt(ref, previous, ordinal, &function);
      if (audioConfigurationCount_ < MaxAudioConfigurations && CountAssociated(function, ClassWordAudioStreaming) != 0) {
        audioAcOrdinals_[audioConfigurationCount_++] = ordinal;
      }
      if (midiConfigurationCount_ == 0 && CountAssociated(function, ClassWordMidiStreaming) != 0) {
        midiAcOrdinal_ = ordinal;
        midiConfigurationCount_ = 1;
      }
      ++ordinal;
    }
    previous = ref;
  } while (Next(&ref));
}

// Any kind other than ParserKindAudio is answered as MIDI.
ULONG USBDescParser::CountConfigurations(ULONG kind) {
  CountConfigurationsOnce();
  return kind == ParserKindAudio ? audioConfigurationCount_ : midiConfigurationCount_;
}

// Answers -1 past the configuration count. MIDI has at most one configuration, so only its index 0
// maps.
LONG USBDescParser::ConfigurationAcOrdinal(ULONG kind, ULONG index) {
  if (index >= CountConfigurations(kind)) return -1;
  return static_cast<LONG>(kind == ParserKindAudio ? audioAcOrdinals_[index] : midiAcOrdinal_);
}

// The version is that of the first configuration of the kind; 0 means there is none.
ULONG USBDescParser::GetUacVersion(ULONG kind) {
  LONG ordinal = ConfigurationAcOrdinal(kind, 0);
  return ordinal < 0 ? 0 : AcVersion(static_cast<ULONG>(ordinal));
}

ULONG USBDescParser::GetAudioControlInterfaceNumber(ULONG configurationIndex) {
  AcFunction function;
  LONG ordinal = ConfigurationAcOrdinal(ParserKindAudio, configurationIndex);
  if (ordinal < 0 || !FindAcFunction(static_cast<ULONG>(ordinal), &function)) return 0;
  return AsInterface(At(function.Interface))->bInterfaceNumber;
}

// The bit resolution comes from the render stream, or else from capture, of the configuration's
// function.
ULONG USBDescParser::GetBitResolution(ULONG configurationIndex) {
  AcFunction function;
  LONG ordinal = ConfigurationAcOrdinal(ParserKindAudio, configurationIndex);
  if (ordinal < 0 || !FindAcFunction(static_cast<ULONG>(ordinal), &function)) return 0;
  // Each audio configuration is an audio function of its own; its streams are read at setting 1.
  LONG stream = RenderElseCaptureStream(function, 1);
  if (stream < 0) return 0;
  const UCHAR* format = FormatTypeAfter(stream);
  // GetSampleFormat has rejected a null or too short format type, so the byte read below exists.
  if (GetSampleFormat(function.Version, AsGeneralAt(stream), format) == SAMPLE_FORMAT_INVALID) return 0;
  return function.Version == 1 ? format[6] : format[5];
}

// Looks for the feedback endpoint at alternate setting configurationIndex + 1.
bool USBDescParser::HasFeedbackEndpoint(ULONG configurationIndex) {
  LONG ordinal = ConfigurationAcOrdinal(ParserKindAudio, configurationIndex);
  if (ordinal < 0) return false;
  return FindFeedbackEndpoint(static_cast<ULONG>(ordinal), static_cast<UCHAR>(configurationIndex + 1)) >= 0;
}

// The record starts empty: both interfaces -1 and both alternate settings 0.
ParserRecord USBDescParser::GetParserRecord(ULONG configurationIndex, ULONG rate) {
  ParserRecord record = {-1, 0, -1, 0};
  ULONG count = CountConfigurations(ParserKindAudio);
  // A nonzero rate overrides configurationIndex with the first configuration listing that rate.
  // When none does, the index equals the count, and the empty record comes back.
  if (rate != 0) {
    ULONG supporting = 0;
    while (supporting < count && !SupportsRate(supporting, rate)) ++supporting;
    configurationIndex = supporting;
  }
  AcFunction function;
  LONG ordinal = ConfigurationAcOrdinal(ParserKindAudio, configurationIndex);
  if (ordinal < 0 || !FindAcFunction(static_cast<ULONG>(ordinal), &function)) return record;
  auto alternateSetting = static_cast<UCHAR>(configurationIndex + 1);
  record.RenderInterface = StreamInterfaceNumber(FirstStream(function, DirectionRender, alternateSetting));
  // A direction without a stream keeps interface -1 and alternate setting 0.
  if (record.RenderInterface >= 0) record.RenderAlternateSetting = alternateSetting;
  record.CaptureInterface = StreamInterfaceNumber(FirstStream(function, DirectionCapture, alternateSetting));
  if (record.CaptureInterface >= 0) record.CaptureAlternateSetting = alternateSetting;
  return record;
}

ULONG USBDescParser::GetStreamInterfaces(ULONG configurationIndex, StreamInterfaceSetting* interfaces, ULONG room) {
  return GetStreamInterfacesOf(configurationIndex, AnyDirection, interfaces, room);
}

// With AnyDirection, every audio streaming interface that has the alternate setting is listed,
// without checking direction. A null array or an unknown configuration gives 0, and at most room
// entries are written.
ULONG USBDescParser::GetStreamInterfacesOf(ULONG configurationIndex, ULONG direction,
                                           StreamInterfaceSetting* interfaces, ULONG room) {
  AcFunction function;
  LONG ordinal = ConfigurationAcOrdinal(ParserKindAudio, configurationIndex);
  if (interfaces == nullptr || ordinal < 0 || !FindAcFunction(static_cast<ULONG>(ordinal), &function)) return 0;
  auto alternateSetting = static_cast<UCHAR>(configurationIndex + 1);
  ULONG streams = CountAssociated(function, ClassWordAudioStreaming);
  ULONG count = 0;
  for (ULONG k = 0; k < streams && count < room; ++k) {
    UCHAR number = StreamingInterfaceNumber(function, ClassWordAudioStreaming, k);
    DescriptorRef ref;
    if (number == NoInterface || !FindInterfaceRef(number, alternateSetting, &ref)) continue;
    if (direction != AnyDirection) {
      LONG reference = StreamReference(function, k, alternateSetting);
      if (SkipInvalidReference(reference, function.Ordinal, k, alternateSetting, "listing")) continue;
      if (GetHostStreamDirection(static_cast<ULONG>(reference)) != direction) continue;
    }
    interfaces[count++] = StreamInterfaceSetting{number, alternateSetting};
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// MIDI jacks and ports

namespace {

// The jack ids of one kind declared in a MIDI streaming interface.
struct JackIds {
  // A set of 256 bits, one per possible jack id. For example, id 10 is bit 2 of Bits[1].
  UCHAR Bits[32] = {};
  void Add(UCHAR id) { Bits[id / 8] = static_cast<UCHAR>(Bits[id / 8] | 1 << (id % 8)); }
  bool Has(UCHAR id) const { return (Bits[id / 8] >> (id % 8) & 1) != 0; }
};

// An IN jack needs 6 bytes so that bJackID at byte 4 and iJack at byte 5 can be read.
bool IsMidiInJack(const UCHAR* d) { return IsClassInterface(d, MidiInJack) && d[0] >= MidiInJackBytes; }

// An OUT jack's length depends on its source count, so HoldsWholeMidiOutJack checks it against
// bLength.
bool IsMidiOutJack(const UCHAR* d) { return IsClassInterface(d, MidiOutJack) && HoldsWholeMidiOutJack(d, d[0]); }

}  // namespace

// Walks the ports of one direction of a MIDI streaming interface, adding to walk->ports until it
// reaches MaxMidiPorts. Answers false when the interface has no valid header.
bool USBDescParser::WalkMsPorts(ULONG msIndex, MsPortWalk* walk) {
  DescriptorRef interface;
  // msIndex must be the index of an interface descriptor, and its MIDI streaming header must
  // follow directly.
  if (!RefAt(msIndex, &interface) || !IsInterfaceDescriptor(At(interface))) return false;
  DescriptorRef header = interface;
  if (!Next(&header)) return false;
  const UCHAR* h = At(header);
  // The header must be exactly 7 bytes long and carry the expected release.
  if (!IsClassInterface(h, MsHeader) || h[0] != MsHeaderBytes || ReadLittleEndian16(h + 3) != MidiStreamingRelease) {
    return false;
  }
  // The header's total length is the device's claim; the configuration's own length bounds it.
  ULONG areaEnd = header.Offset + ReadLittleEndian16(h + 5);
  if (areaEnd > configurationLimit_) areaEnd = configurationLimit_;

  JackIds inJacks;
  JackIds outJacks;
  DescriptorRef ref = header;
  // The first pass collects declared jack ids. It ends at the next interface, or at the first
  // descriptor that would run past areaEnd.
  while (Next(&ref) && ref.Offset + At(ref)[0] <= areaEnd && !IsInterfaceDescriptor(At(ref))) {
    const UCHAR* d = At(ref);
    if (IsMidiInJack(d)) inJacks.Add(d[4]);
    if (IsMidiOutJack(d)) outJacks.Add(d[4]);
  }

  // before and beforeThat hold the two descriptors preceding the current one, since a class
  // endpoint descriptor follows its standard endpoint. This pass runs to the next interface
  // descriptor, not to areaEnd.
  const UCHAR* before = nullptr;
  const UCHAR* beforeThat = nullptr;
  ref = interface;
  while (Next(&ref) && !IsInterfaceDescriptor(At(ref))) {
    const UCHAR* d = At(ref);
    if (IsClassDescriptor(d, CsEndpoint, MsGeneral) && d[0] >= MsGeneralBytes) {
      // If the descriptor just before is not a standard endpoint of 7 to 9 bytes, the one before
      // it is tried instead.
      const UCHAR* standard = before != nullptr && before[1] == USB_ENDPOINT_DESCRIPTOR_TYPE &&
                                      before[0] >= EndpointBytes && before[0] <= AudioEndpointBytes
                                  ? before
                                  : beforeThat;
      if (standard != nullptr && IsEndpointDescriptor(standard)) {
        const auto* endpoint = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(standard);
        // An IN endpoint carries capture and an OUT endpoint carries render; only bulk endpoints
        // of the walk's direction count.
        ULONG direction = USB_ENDPOINT_DIRECTION_IN(endpoint->bEndpointAddress) ? DirectionCapture : DirectionRender;
        if ((endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_BULK && direction == walk->Direction) {
          ++walk->Endpoints;
          // The embedded jack count is capped by the bytes present. For example, bLength 6 with
          // bNumEmbMIDIJack 4 reads 2 ids.
          ULONG jacks = d[3] < d[0] - MsGeneralBytes ? d[3] : d[0] - MsGeneralBytes;
          // Data from the device leaves through its OUT jacks, data to it enters through IN jacks.
          const JackIds& ids = direction == DirectionCapture ? outJacks : inJacks;
          for (ULONG j = 0; j < jacks && walk->Ports < MaxMidiPorts; ++j) {
            UCHAR id = d[MsGeneralBytes + j];
            if (!ids.Has(id)) continue;
            // Embedded ids that do not name a declared jack of the right kind add no port. Ports
            // counts across calls, and the jack is looked up only when the running count equals
            // Wanted; a Wanted of MaxMidiPorts never matches, because the loop stops before Ports
            // reaches it.
            if (walk->Ports++ == walk->Wanted) walk->Jack = FindJack(header, areaEnd, direction, id);
          }
        }
      }
    }
    beforeThat = before;
    before = d;
  }
  return true;
}

// Uses the same bounded area as the first pass and answers the first jack of the direction's kind
// with that id, or null.
const UCHAR* USBDescParser::FindJack(const DescriptorRef& header, ULONG areaEnd, ULONG direction, UCHAR id) {
  DescriptorRef ref = header;
  while (Next(&ref) && ref.Offset + At(ref)[0] <= areaEnd && !IsInterfaceDescriptor(At(ref))) {
    const UCHAR* d = At(ref);
    bool kind = direction == DirectionCapture ? IsMidiOutJack(d) : IsMidiInJack(d);
    if (kind && d[4] == id) return d;
  }
  return nullptr;
}

// Port numbers run across all MIDI streaming interfaces of the function, in associated order. The
// answer tells whether port number port was found, while total receives the count of all ports.
bool USBDescParser::WalkMidiPorts(const AcFunction& function, ULONG direction, ULONG port, ULONG* total,
                                  const UCHAR** jack) {
  // Wanted is port, and the counts and jack start empty.
  MsPortWalk walk = {direction, port, 0, 0, nullptr};
  ULONG interfaces = CountAssociated(function, ClassWordMidiStreaming);
  for (ULONG k = 0; k < interfaces && walk.Ports < MaxMidiPorts; ++k) {
    DescriptorRef ref;
    UCHAR number = StreamingInterfaceNumber(function, ClassWordMidiStreaming, k);
    if (number != NoInterface && AlternateZero(number, &ref)) WalkMsPorts(ref.Index, &walk);
  }
  if (total != nullptr) *total = walk.Ports;
  if (jack != nullptr) *jack = walk.Jack;
  return walk.Jack != nullptr;
}

// Counts the bulk endpoints of the direction that carry a MIDI general descriptor, whatever their
// jacks.
ULONG USBDescParser::CountMsEndpoints(ULONG msIndex, ULONG direction) {
  MsPortWalk walk = {direction, MaxMidiPorts, 0, 0, nullptr};
  WalkMsPorts(msIndex, &walk);
  return walk.Endpoints;
}

// Passing MaxMidiPorts as the wanted port only counts ports.
ULONG USBDescParser::CountMidiPorts(ULONG ordinal, ULONG direction) {
  AcFunction function;
  ULONG total = 0;
  if (FindAcFunction(ordinal, &function)) WalkMidiPorts(function, direction, MaxMidiPorts, &total, nullptr);
  return total;
}

// Falls back to an empty pool string when there is no such port, the string index is 0, or the
// read fails.
PWSTR USBDescParser::MidiPortJackName(ULONG ordinal, ULONG direction, ULONG port) {
  AcFunction function;
  const UCHAR* jack = nullptr;
  if (FindAcFunction(ordinal, &function)) WalkMidiPorts(function, direction, port, nullptr, &jack);
  UCHAR index = 0;
  // For capture, the string index of the OUT jack comes from MidiOutJackStringIndex; for render,
  // it is the IN jack's iJack at byte 5.
  if (jack != nullptr) index = direction == DirectionCapture ? MidiOutJackStringIndex(jack) : jack[5];
  PWSTR name = index != 0 ? ReadString(index) : nullptr;
  return name != nullptr ? name : PoolString::Copy(u"").Release();
}

// ---------------------------------------------------------------------------------------------
// Strings

PWSTR USBDescParser::ReadString(UCHAR index) {
  if (stringReader_ == nullptr) return nullptr;
  ULONG returned = 0;
  // The returned buffer is released below with ExFreePool in every path after this point.
  PUCHAR descriptor = stringReader_(stringReaderContext_, index, &returned);
  if (descriptor == nullptr) return nullptr;
  // The text ends at the shorter of what the descriptor claims and what the device returned.
  PWSTR text = nullptr;
  if (returned >= 2 && descriptor[1] == USB_STRING_DESCRIPTOR_TYPE) {
    ULONG bytes = descriptor[0] < returned ? descriptor[0] : returned;
    // For example, bLength 10 with 8 bytes returned gives 8 bytes, which is 3 UTF-16 units. The
    // copy also stops at the first zero unit.
    SIZE_T units = bytes >= 2 ? (bytes - 2) / sizeof(WCHAR) : 0;
    text = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPoolNx, (units + 1) * sizeof(WCHAR), ParserStringTag));
    if (text != nullptr) {
      SIZE_T length = 0;
      for (; length < units; ++length) {
        WCHAR unit = ReadLittleEndian16(descriptor + 2 + 2 * length);
        if (unit == 0) break;
        text[length] = unit;
      }
      text[length] = 0;
    }
  }
  ExFreePool(descriptor);
  return text;
}

PWSTR USBDescParser::ReadStringOrEmpty(UCHAR index) {
  PWSTR text = ReadString(index);
  return text != nullptr ? text : PoolString::Copy(u"").Release();
}

// Reads each string once into its slot, which FreeStrings releases. String index 0 caches an empty
// string, and a parser without a device descriptor answers a literal without caching it.
PCWSTR USBDescParser::CachedString(PWSTR* slot, UCHAR index) {
  if (deviceDescriptor_ == nullptr) return u"";
  // Attach does not free the slots, so a string read before a re-attach stays cached.
  if (*slot == nullptr) *slot = index != 0 ? ReadStringOrEmpty(index) : PoolString::Copy(u"").Release();
  return *slot != nullptr ? *slot : u"";
}

PCWSTR USBDescParser::GetManufacturerName() {
  return CachedString(&manufacturer_, deviceDescriptor_ != nullptr ? deviceDescriptor_->iManufacturer : 0);
}

PCWSTR USBDescParser::GetProductName() {
  return CachedString(&product_, deviceDescriptor_ != nullptr ? deviceDescriptor_->iProduct : 0);
}

PCWSTR USBDescParser::GetSerialNumber() {
  return CachedString(&serialNumber_, deviceDescriptor_ != nullptr ? deviceDescriptor_->iSerialNumber : 0);
}

// Only version 2 and later name channels, through iChannelNames at byte 15 of the general
// descriptor; 0 means no names.
ULONG USBDescParser::ChannelNamesIndex(const AcFunction& function, ULONG direction, UCHAR alternateSetting) {
  if (function.Version < 2) return 0;
  LONG stream = FirstStream(function, direction, alternateSetting);
  const UCHAR* general = stream >= 0 ? AsGeneralAt(stream) : nullptr;
  return general != nullptr && general[0] >= AsGeneral2Bytes ? general[15] : 0;
}

PWSTR USBDescParser::ChannelNameAt(ULONG firstNameIndex, ULONG k) {
  // Names are consecutive string indexes from iChannelNames; past index 255 there are none,
  // rather than wrapping around to the device's other strings.
  if (firstNameIndex != 0 && firstNameIndex + k <= 255) {
    PWSTR name = ReadString(static_cast<UCHAR>(firstNameIndex + k));
    if (name != nullptr) return name;
  }
  // When the device gives no name, channels below BuiltInChannelNames get a generated name, and
  // later channels get an empty one. For example, k = 0 becomes "Channel 1".
  if (k >= BuiltInChannelNames) return PoolString::Copy(u"").Release();
  WCHAR name[16];
  FormatWideStringBounded(name, sizeof name, u"Channel %u", k + 1);
  return PoolString::Copy(name).Release();
}

PWSTR USBDescParser::ChannelName(ULONG ordinal, ULONG direction, UCHAR alternateSetting, ULONG k) {
  AcFunction function;
  // An unknown function behaves like one without device names, so only generated names come back.
  ULONG first = FindAcFunction(ordinal, &function) ? ChannelNamesIndex(function, direction, alternateSetting) : 0;
  return ChannelNameAt(first, k);
}

// ---------------------------------------------------------------------------------------------
// Attaching

NTSTATUS USBDescParser::Attach(const USB_DEVICE_DESCRIPTOR* deviceDescriptor,
                               const USB_CONFIGURATION_DESCRIPTOR* configuration, ULONG configurationBytes,
                               StringDescriptorReader stringReader, PVOID readerContext, bool spyPorts) {
  // Missing descriptors detach everything, so a failed attach never leaves the previous device's
  // state in use.
  if (deviceDescriptor == nullptr || configuration == nullptr) {
    Detach();
    return STATUS_INVALID_PARAMETER;
  }
  if (deviceDescriptor->bLength < sizeof(USB_DEVICE_DESCRIPTOR) ||
      deviceDescriptor->bDescriptorType != USB_DEVICE_DESCRIPTOR_TYPE ||
      configurationBytes < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      configuration->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      configuration->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE ||
      configuration->wTotalLength < configuration->bLength) {
    // Each logged configuration field is read only when the supplied bytes reach it.
    DbgPrint("USBDescParser: refusing descriptors: device bLength %u type %u, configuration bLength %u type %u "
             "wTotalLength %u in %u bytes\n",
             deviceDescriptor->bLength, deviceDescriptor->bDescriptorType,
             configurationBytes != 0 ? configuration->bLength : 0,
             configurationBytes > 1 ? configuration->bDescriptorType : 0,
             configurationBytes >= sizeof(USB_CONFIGURATION_DESCRIPTOR) ? configuration->wTotalLength : 0,
             configurationBytes);
    Detach();
    return STATUS_DEVICE_DATA_ERROR;
  }

  // Clears every cached walk before the new pointers are stored. The buffers are borrowed, not
  // copied, and must stay valid until Detach or the next Attach.
  ForgetCounts();
  deviceDescriptor_ = deviceDescriptor;
  configuration_ = configuration;
  // For example, wTotalLength 200 with 180 bytes supplied gives a limit of 180, which the check
  // below then refuses.
  configurationLimit_ = configuration->wTotalLength < configurationBytes ? configuration->wTotalLength
                                                                         : configurationBytes;
  stringReader_ = stringReader;
  stringReaderContext_ = readerContext;
  spyPorts_ = spyPorts;
  // Bytes after the last whole descriptor are left alone; a descriptor running past wTotalLength, or
  // fewer bytes than wTotalLength claims, make the whole configuration suspect.
  GetDescriptorCount();
  if (descriptorOverrun_ || configurationLimit_ != configuration->wTotalLength) {
    DbgPrint("USBDescParser: refusing a configuration whose descriptors run past byte %u of wTotalLength %u\n",
             configurationLimit_, configuration->wTotalLength);
    Detach();
    return STATUS_DEVICE_DATA_ERROR;
  }

  // The counts were just cleared, so the comparisons build from the new descriptors. Only records
  // that differ are dropped.
  if (!SameAudioConfiguration()) DropAudioConfigurations();
  if (!SameMidiConfiguration()) DropMidiConfiguration();
  return STATUS_SUCCESS;
}

// Keeps the cached strings and the built records, unlike Detach.
void USBDescParser::ReleaseDescriptors() {
  ForgetCounts();
  deviceDescriptor_ = nullptr;
  configuration_ = nullptr;
  configurationLimit_ = 0;
  stringReader_ = nullptr;
  stringReaderContext_ = nullptr;
}

// Clears the descriptors, the cached strings and both kinds of record.
void USBDescParser::Detach() {
  ReleaseDescriptors();
  FreeStrings();
  DropAudioConfigurations();
  DropMidiConfiguration();
}

// Clears only what is derived from the descriptors; the strings, the records and the selected
// configuration indexes stay.
void USBDescParser::ForgetCounts() {
  descriptorCount_ = 0;
  descriptorOverrun_ = false;
  interfaceDescriptorCount_ = 0;
  for (ULONG n = 0; n < 256; ++n) {
    alternateZeroIndex_[n] = 0;
    alternateZeroOffset_[n] = 0;
  }
  configurationsCounted_ = false;
  audioConfigurationCount_ = 0;
  midiConfigurationCount_ = 0;
}

void USBDescParser::FreeStrings() {
  for (PWSTR* text : {&manufacturer_, &product_, &serialNumber_}) {
    if (*text != nullptr) ExFreePoolWithTag(*text, ParserStringTag);
    *text = nullptr;
  }
}

// An unchanged device keeps its records, and with them their ids, across a re-attach. The device
// model has written its tables over the cached record; the comparison looks only at what the
// descriptors decide.
bool USBDescParser::SameAudioConfiguration() {
  // Only a device with exactly one audio configuration, whose record is already built, is
  // compared. In any other case the records are rebuilt.
  if (CountConfigurations(ParserKindAudio) != 1 || audioConfigurations_[0] == nullptr) return false;
  AudioStreamerConfiguration* fresh = BuildAudioConfiguration(0);
  if (fresh == nullptr) return false;
  bool same = fresh->Equals(*audioConfigurations_[0]);
  delete fresh;
  return same;
}

// The MIDI record counts as the same when the port counts and the spy port flag match; names and
// other tables are not compared.
bool USBDescParser::SameMidiConfiguration() {
  if (CountConfigurations(ParserKindMidi) != 1 || midiConfiguration_ == nullptr) return false;
  MidiStreamerConfiguration* fresh = BuildMidiConfiguration(0);
  if (fresh == nullptr) return false;
  const MidiConfigurationBlock& a = fresh->Block();
  const MidiConfigurationBlock& b = midiConfiguration_->Block();
  // The spy flag is compared because Attach may have changed spyPorts_.
  bool same = a.NumRenderPorts == b.NumRenderPorts && a.NumCapturePorts == b.NumCapturePorts &&
              a.HasSpyPorts == b.HasSpyPorts;
  delete fresh;
  return same;
}

// Deletes every built audio record and advances the id base once per dropped record.
void USBDescParser::DropAudioConfigurations() {
  for (AudioStreamerConfiguration*& configuration : audioConfigurations_) {
    if (configuration == nullptr) continue;
    delete configuration;
    configuration = nullptr;
    ++audioConfigurationIdBase_;
  }
}

void USBDescParser::DropMidiConfiguration() {
  if (midiConfiguration_ == nullptr) return;
  delete midiConfiguration_;
  midiConfiguration_ = nullptr;
  ++midiConfigurationIdBase_;
}

// Only stores the index; the record for it is built on first use.
NTSTATUS USBDescParser::SelectAudioConfiguration(ULONG index) {
  if (index >= CountConfigurations(ParserKindAudio)) return STATUS_UNSUCCESSFUL;
  currentAudioConfiguration_ = index;
  return STATUS_SUCCESS;
}

ULONG USBDescParser::GetCurrentAudioConfiguration() { return currentAudioConfiguration_; }

ULONG USBDescParser::GetVendorId() { return deviceDescriptor_ != nullptr ? deviceDescriptor_->idVendor : 0; }

ULONG USBDescParser::GetProductId() { return deviceDescriptor_ != nullptr ? deviceDescriptor_->idProduct : 0; }

// ---------------------------------------------------------------------------------------------
// The interface: audio

bool USBDescParser::IsValid() { return deviceDescriptor_ != nullptr && configuration_ != nullptr; }

bool USBDescParser::HasAudio() { return CountConfigurations(ParserKindAudio) != 0; }

// Built lazily. A failed build stays null and is tried again on the next call.
AudioStreamerConfiguration* USBDescParser::AudioConfigurationAt(ULONG index) {
  if (index >= CountConfigurations(ParserKindAudio)) return nullptr;
  if (audioConfigurations_[index] == nullptr) audioConfigurations_[index] = BuildAudioConfiguration(index);
  return audioConfigurations_[index];
}

AudioStreamerConfiguration* USBDescParser::GetAudioConfiguration() {
  return AudioConfigurationAt(currentAudioConfiguration_);
}

// Builds the record of every audio configuration as a side effect and answers the largest positive
// entry of their BufferGranularity tables.
ULONG USBDescParser::GetMaxBufferGranularity() {
  ULONG largest = 0;
  for (ULONG i = 0; i < CountConfigurations(ParserKindAudio); ++i) {
    AudioStreamerConfiguration* configuration = AudioConfigurationAt(i);
    if (configuration == nullptr) continue;
    const StreamConfigurationBlock& block = configuration->Block();
    for (ULONG r = 0; block.BufferGranularity != nullptr && r < block.RateCount; ++r) {
      if (block.BufferGranularity[r] > 0 && static_cast<ULONG>(block.BufferGranularity[r]) > largest) {
        largest = static_cast<ULONG>(block.BufferGranularity[r]);
      }
    }
  }
  return largest;
}

// Answers 32 when there is no record, the rate index lies past RateCount, or the record has no
// second granularity table.
ULONG USBDescParser::GetBufferGranularity(ULONG rateIndex) {
  constexpr ULONG PastTheRates = 32;
  AudioStreamerConfiguration* configuration = GetAudioConfiguration();
  if (configuration == nullptr) return PastTheRates;
  const StreamConfigurationBlock& block = configuration->Block();
  if (rateIndex >= block.RateCount || block.SecondBufferGranularity == nullptr) return PastTheRates;
  return static_cast<ULONG>(block.SecondBufferGranularity[rateIndex]);
}

// A single configuration, or version 2 and later, takes its rates from the current record.
// Otherwise the discrete rates of all version 1 configurations are joined in configuration order.
bool USBDescParser::RatesFromRecord() {
  return CountConfigurations(ParserKindAudio) == 1 || GetUacVersion(ParserKindAudio) >= 2;
}

ULONG USBDescParser::GetRateCount() {
  ULONG count = CountConfigurations(ParserKindAudio);
  if (count == 0) return 0;
  if (RatesFromRecord()) {
    AudioStreamerConfiguration* configuration = GetAudioConfiguration();
    return configuration != nullptr ? configuration->Block().RateCount : 0;
  }
  // For example, two version 1 configurations with 3 and 2 plausible rates give a rate count of 5.
  ULONG rates = 0;
  for (ULONG i = 0; i < count; ++i) {
    rates += DiscreteRateCount(audioAcOrdinals_[i], static_cast<UCHAR>(i + 1));
  }
  return rates;
}

ULONG USBDescParser::GetRateAt(ULONG index) {
  ULONG count = CountConfigurations(ParserKindAudio);
  if (count == 0) return 0;
  if (RatesFromRecord()) {
    AudioStreamerConfiguration* configuration = GetAudioConfiguration();
    if (configuration == nullptr) return 0;
    const StreamConfigurationBlock& block = configuration->Block();
    return index < block.RateCount && block.Rates != nullptr ? block.Rates[index] : 0;
  }
  // The index is spread across the configurations in order. Continuing the example, index 4
  // becomes index 1 of the second configuration, read at alternate setting 2.
  for (ULONG i = 0; i < count; ++i) {
    auto alternateSetting = static_cast<UCHAR>(i + 1);
    ULONG rates = DiscreteRateCount(audioAcOrdinals_[i], alternateSetting);
    if (index < rates) return GetDiscreteRate(audioAcOrdinals_[i], alternateSetting, index);
    index -= rates;
  }
  return 0;
}

// An empty or null rate table is refused before the record sees it.
NTSTATUS USBDescParser::SetRates(ULONG count, const ULONG* rates) {
  AudioStreamerConfiguration* configuration = GetAudioConfiguration();
  if (configuration == nullptr || count == 0 || rates == nullptr) return STATUS_INVALID_PARAMETER;
  return configuration->SetRates(count, rates);
}

NTSTATUS USBDescParser::SetMaxFramesPerRate(ULONG count, const LONG* values) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetFramesPerPacket, count, values);
}

NTSTATUS USBDescParser::SetBufferGranularity(ULONG count, const LONG* values) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetBufferGranularity, count, values);
}

NTSTATUS USBDescParser::SetBufferGranularity2(ULONG count, const LONG* values) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetSecondBufferGranularity, count, values);
}

NTSTATUS USBDescParser::SetCapturePins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                                       const GUID* const* nameGuids) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetPins, StreamDirection::Capture, count,
               layout, names, nameGuids);
}

NTSTATUS USBDescParser::SetRenderPins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                                      const GUID* const* nameGuids) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetPins, StreamDirection::Render, count,
               layout, names, nameGuids);
}

// Channels of the current audio configuration, read at its alternate setting index + 1; 0 when
// there is none.
ULONG USBDescParser::DescriptorChannels(ULONG direction) {
  LONG ordinal = ConfigurationAcOrdinal(ParserKindAudio, currentAudioConfiguration_);
  if (ordinal < 0) return 0;
  return DirectionChannels(static_cast<ULONG>(ordinal), direction, static_cast<UCHAR>(currentAudioConfiguration_ + 1));
}

// Names may outnumber the descriptors' channels (a product table can name more), but never fall
// short of them; the channels in use stay those of the descriptors.
NTSTATUS USBDescParser::SetChannelNames(ULONG direction, ULONG count, const PCWSTR* names) {
  AudioStreamerConfiguration* configuration = GetAudioConfiguration();
  if (configuration == nullptr) return STATUS_INVALID_PARAMETER;
  ULONG channels = DescriptorChannels(direction);
  // For example, 2 descriptor channels accept 2 or more names. With 4 names, all 4 are stored and
  // then the channels in use are set to 2.
  if (count < channels) return STATUS_INVALID_PARAMETER;
  StreamDirection which = direction == DirectionCapture ? StreamDirection::Capture : StreamDirection::Render;
  NTSTATUS status = configuration->SetChannelNames(which, count, names);
  // The channels in use are set only when the names outnumber the channels and the names were
  // accepted.
  if (!NT_SUCCESS(status) || count == channels) return status;
  return configuration->SetChannelsInUse(which, channels);
}

NTSTATUS USBDescParser::SetCaptureChannelNames(ULONG count, const PCWSTR* names) {
  return SetChannelNames(DirectionCapture, count, names);
}

NTSTATUS USBDescParser::SetRenderChannelNames(ULONG count, const PCWSTR* names) {
  return SetChannelNames(DirectionRender, count, names);
}

NTSTATUS USBDescParser::SetCaptureChannelGroups(ULONG count, const LONG* values) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetGroupCodes, StreamDirection::Capture,
               count, values);
}

NTSTATUS USBDescParser::SetRenderChannelGroups(ULONG count, const LONG* values) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetGroupCodes, StreamDirection::Render,
               count, values);
}

NTSTATUS USBDescParser::SetDefault512Word(ULONG value) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetMinBufferFrames, value);
}

NTSTATUS USBDescParser::SetDefault2048Word(ULONG value) {
  return SetOn(GetAudioConfiguration(), STATUS_INVALID_PARAMETER, &Audio::SetMaxBufferFrames, value);
}

// Without a record, this setter and the two format setters answer STATUS_UNSUCCESSFUL rather than
// STATUS_INVALID_PARAMETER.
NTSTATUS USBDescParser::SetDefaultFFFFWord(ULONG value) {
  return SetOn(GetAudioConfiguration(), STATUS_UNSUCCESSFUL, &Audio::SetFormatWord, value);
}

NTSTATUS USBDescParser::SetCaptureFormats(ULONG count, const StreamSegment* segments) {
  return SetOn(GetAudioConfiguration(), STATUS_UNSUCCESSFUL, &Audio::SetSegments, StreamDirection::Capture, count,
               segments);
}

NTSTATUS USBDescParser::SetRenderFormats(ULONG count, const StreamSegment* segments) {
  return SetOn(GetAudioConfiguration(), STATUS_UNSUCCESSFUL, &Audio::SetSegments, StreamDirection::Render, count,
               segments);
}

// ---------------------------------------------------------------------------------------------
// The interface: MIDI

bool USBDescParser::HasMidi() { return CountConfigurations(ParserKindMidi) != 0; }

// At most one MIDI configuration exists, so only a currentMidiConfiguration_ of 0 yields a record.
MidiStreamerConfiguration* USBDescParser::GetMidiConfiguration() {
  if (currentMidiConfiguration_ >= CountConfigurations(ParserKindMidi)) return nullptr;
  if (midiConfiguration_ == nullptr) midiConfiguration_ = BuildMidiConfiguration(currentMidiConfiguration_);
  return midiConfiguration_;
}

ULONG USBDescParser::DescriptorMidiPorts(ULONG direction) {
  LONG ordinal = ConfigurationAcOrdinal(ParserKindMidi, currentMidiConfiguration_);
  return ordinal < 0 ? 0 : CountMidiPorts(static_cast<ULONG>(ordinal), direction);
}

// Render names may be fewer than the descriptors' render ports, but never more.
NTSTATUS USBDescParser::SetMidiRenderPortNames(ULONG count, const PCWSTR* names) {
  MidiStreamerConfiguration* configuration = GetMidiConfiguration();
  if (configuration == nullptr || count > DescriptorMidiPorts(DirectionRender)) return STATUS_INVALID_PARAMETER;
  return configuration->SetRenderPorts(count, names);
}

NTSTATUS USBDescParser::SetMidiCapturePortNames(ULONG count, const PCWSTR* names, ULONG spyCount,
                                                const PCWSTR* spyNames) {
  MidiStreamerConfiguration* configuration = GetMidiConfiguration();
  if (configuration == nullptr) return STATUS_INVALID_PARAMETER;
  ULONG render = DescriptorMidiPorts(DirectionRender);
  ULONG capture = DescriptorMidiPorts(DirectionCapture);
  // With spy ports on, there is one spy per render port.
  ULONG spies = spyPorts_ ? render : 0;
  bool namesIncludeSpies = false;
  // A name list longer than the capture ports must carry exactly one extra name per spy, and its
  // tail becomes the spy names. For example, 2 render and 3 capture ports accept 5 names, split 3
  // and 2.
  if (count > capture) {
    if (count != capture + spies) return STATUS_INVALID_PARAMETER;
    namesIncludeSpies = true;
    count = capture;
  }
  if (spyCount != 0) {
    if (spyCount != spies) return STATUS_INVALID_PARAMETER;
    return configuration->SetCapturePorts(count, names, spyCount, spyNames);
  }
  if (spies == 0) return configuration->SetCapturePorts(count, names, 0, nullptr);
  if (namesIncludeSpies) return configuration->SetCapturePorts(count, names, spies, names + capture);
  const MidiConfigurationBlock& block = configuration->Block();
  // Without spy names, the spies take the render port names the record already holds, so
  // SetMidiRenderPortNames must be called first for them to have names.
  return configuration->SetCapturePorts(count, names, block.NumRenderPorts, block.RenderPortNames);
}

NTSTATUS USBDescParser::SetMidiRenderPortGroups(ULONG count, const LONG* values) {
  return SetOn(GetMidiConfiguration(), STATUS_INVALID_PARAMETER, &Midi::SetRenderGroupIds, count, values);
}

NTSTATUS USBDescParser::SetMidiCapturePortGroups(ULONG count, const LONG* values) {
  return SetOn(GetMidiConfiguration(), STATUS_INVALID_PARAMETER, &Midi::SetCaptureGroupIds, count, values);
}

NTSTATUS USBDescParser::SetMidiRenderPortLimits(ULONG count, const ULONG* bytesPerSecond) {
  return SetOn(GetMidiConfiguration(), STATUS_INVALID_PARAMETER, &Midi::SetRenderMaxBytesPerSec, count,
               bytesPerSecond);
}

NTSTATUS USBDescParser::HideMidiRenderPorts(ULONG count, const ULONG* ports) {
  return SetOn(GetMidiConfiguration(), STATUS_INVALID_PARAMETER, &Midi::HideRenderPorts, count, ports);
}

NTSTATUS USBDescParser::HideMidiCapturePorts(ULONG count, const ULONG* ports) {
  return SetOn(GetMidiConfiguration(), STATUS_INVALID_PARAMETER, &Midi::HideCapturePorts, count, ports);
}

// ---------------------------------------------------------------------------------------------
// Debug output

void USBDescParser::DumpConfigurations() {
  // Dumps only the records already built, and builds none.
  ConfigurationDump frame;
  for (ULONG i = 0; i < MaxAudioConfigurations; ++i) {
    if (audioConfigurations_[i] != nullptr) audioConfigurations_[i]->Dump(i, static_cast<LONG>(GetAudioControlInterfaceNumber(i)));
  }
  if (midiConfiguration_ != nullptr) midiConfiguration_->Dump(currentMidiConfiguration_);
}
