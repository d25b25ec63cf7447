/*
 * Builds, registers and re-enables the kernel-streaming filter factories of MIDI port groups.
 * Create checks the kind and ports against the device model's MIDI configuration and forms the
 * reference string from the chosen port's name. It then looks among the device's child factories
 * for a disabled one with the same kind, ports and reference string, and only when none matches
 * makes a new object and calls Register. Register calls BuildDescriptors to lay out pins, nodes,
 * connections and categories for the kind, creates the factory, enables its interfaces and hands
 * the object to the factory's bag. The descriptors live in pool memory that the object owns and
 * its destructor frees.
 */
#include "Device/Streaming/KernelStreaming/MidiFilterFactory.h"

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/AudioFilter.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/MidiCapturePin.h"
#include "Device/Streaming/KernelStreaming/MidiFilter.h"
#include "Device/Streaming/KernelStreaming/MidiRenderPin.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Platform/Ks/KsMedia.h"

#include <cstring>

namespace {

// BuildDescriptors' category counts (2, 2 and 3) follow these array lengths.
const GUID captureCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID renderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
const GUID bothCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE, KSCATEGORY_RENDER};

// Both node entries share one automation table; a one-direction filter's descriptor counts only
// the first, so its single synthesizer is node 0.
const KSNODE_DESCRIPTOR synthNodes[] = {{&MidiFilter::SynthNodeAutomation, &KSNODETYPE_SYNTHESIZER, nullptr},
                                        {&MidiFilter::SynthNodeAutomation, &KSNODETYPE_SYNTHESIZER, nullptr}};

// {from node, from pin, to node, to pin}; KSFILTER_NODE is the filter itself.
const KSTOPOLOGY_CONNECTION captureConnections[] = {{KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 1}};
// Pin numbers follow BuildDescriptors' order: render pins 0 (MIDI), 1 (DirectMusic) and 2 (bus
// out), then capture pins 3 (bus in) and 4 (capture out). Pin 0 goes straight to pin 2, pin 1 goes
// through node 0 to pin 2, and pin 3 goes through node 1 to pin 4; a render-only filter counts
// only the first three entries. In captureConnections, a capture-only filter's bus pin 0 goes
// through node 0 to its capture pin 1.
const KSTOPOLOGY_CONNECTION bothConnections[] = {{KSFILTER_NODE, 0, KSFILTER_NODE, 2},
                                                 {KSFILTER_NODE, 1, 0, 1},
                                                 {0, 0, KSFILTER_NODE, 2},
                                                 {KSFILTER_NODE, 3, 1, 1},
                                                 {1, 0, KSFILTER_NODE, 4}};

const KSPIN_INTERFACE standardInterfaces[] = {{KSINTERFACESETID_Standard, 0, 0}};
const KSPIN_MEDIUM standardMediums[] = {{KSMEDIUMSETID_Standard, 0, 0}};

constexpr KSDATARANGE_MUSIC MusicRange(const GUID& subFormat) {
  return KSDATARANGE_MUSIC{{sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, subFormat,
                            KSDATAFORMAT_SPECIFIER_NONE},
                           KSMUSIC_TECHNOLOGY_PORT,
                           0,
                           0,
                           0xFFFF};
}
const KSDATARANGE_MUSIC midiRange = MusicRange(KSDATAFORMAT_SUBTYPE_MIDI);
const KSDATARANGE_MUSIC directMusicRange = MusicRange(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
const KSDATARANGE busRange = {sizeof(KSDATARANGE),         0, 0, 0, KSDATAFORMAT_TYPE_MUSIC,
                              KSDATAFORMAT_SUBTYPE_MIDI_BUS, KSDATAFORMAT_SPECIFIER_NONE};

const PKSDATARANGE midiRanges[] = {const_cast<PKSDATARANGE>(&midiRange.DataRange)};
const PKSDATARANGE directMusicRanges[] = {const_cast<PKSDATARANGE>(&directMusicRange.DataRange)};
// The capture pin offers both formats, MIDI first.
const PKSDATARANGE captureRanges[] = {const_cast<PKSDATARANGE>(&midiRange.DataRange),
                                      const_cast<PKSDATARANGE>(&directMusicRange.DataRange)};
const PKSDATARANGE busRanges[] = {const_cast<PKSDATARANGE>(&busRange)};

constexpr GUID RenderMidiName = Platform::GuidLiteral("185FEDF8-9905-11D1-95A9-00C04FB925D3");
constexpr GUID RenderDirectMusicName = Platform::GuidLiteral("A4DF0EB5-BAC9-11D2-B7A8-0060083316C1");
constexpr GUID CaptureName = Platform::GuidLiteral("B2EC0A7D-BAC9-11D2-B7A8-0060083316C1");

// frames is the frame count and frameSize both the smallest and largest frame size: render pins
// ask for 2 frames of 8192 bytes, capture pins for 0 frames of 4096 bytes.
constexpr KSALLOCATOR_FRAMING_EX Framing(ULONG frames, ULONG frameSize) {
  return KSALLOCATOR_FRAMING_EX{
      1,
      0,
      {1, 1, 0},
      0,
      {{KSMEMORY_TYPE_KERNEL_NONPAGED,
        GUID{},
        0,
        0,
        KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY |
            KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER,
        frames,
        0,  // byte alignment
        0,
        {0, 0xFFFFFFFF, 1},
        {{frameSize, frameSize, 1}, 0, 0}}},
  };
}
const KSALLOCATOR_FRAMING_EX renderFraming = Framing(2, 8192);
const KSALLOCATOR_FRAMING_EX captureFraming = Framing(0, 4096);

constexpr ULONG StreamingFlags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
constexpr ULONG StreamingInstances = 4;
// Port names are cut to this many units before the reference string is formed.
constexpr ULONG ReferenceNameUnits = 26;

// Bridge pins get only these fields; dispatch, flags, instance count, framing and the intersect
// handler are not set here and stay as the pin array's allocation left them.
void FillPin(KSPIN_DESCRIPTOR_EX* pin, KSPIN_DATAFLOW flow, ULONG rangeCount, const PKSDATARANGE* ranges) {
  KSPIN_DESCRIPTOR& core = pin->PinDescriptor;
  core.InterfacesCount = 1;
  core.Interfaces = standardInterfaces;
  core.MediumsCount = 1;
  core.Mediums = standardMediums;
  core.DataRangesCount = rangeCount;
  core.DataRanges = ranges;
  core.DataFlow = flow;
  core.Communication = KSPIN_COMMUNICATION_NONE;
  core.Category = &KSCATEGORY_AUDIO;
}

void FillStreamingPin(KSPIN_DESCRIPTOR_EX* pin, KSPIN_DATAFLOW flow, ULONG rangeCount, const PKSDATARANGE* ranges,
                      const GUID* name, const KSALLOCATOR_FRAMING_EX* framing) {
  FillPin(pin, flow, rangeCount, ranges);
  // A pin with data flowing in is a render pin; the one streaming pin with data flowing out is the
  // capture pin.
  pin->Dispatch = flow == KSPIN_DATAFLOW_IN ? &MidiRenderPin::Dispatch : &MidiCapturePin::Dispatch;
  // Streaming pins are sinks that clients connect to; bridge pins keep KSPIN_COMMUNICATION_NONE
  // from FillPin.
  pin->PinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
  pin->PinDescriptor.Name = name;
  pin->Flags = StreamingFlags;
  pin->InstancesPossible = StreamingInstances;
  pin->AllocatorFraming = framing;
  pin->IntersectHandler = MidiPin::Intersect;
}

}  // namespace

MidiFilterFactory* MidiFilterFactory::Create(KsDeviceContext& context, ULONG kind, LONG capturePort, LONG renderPort) {
  if (capturePort < 0 && renderPort < 0) return nullptr;
  if (kind > CaptureAndRender) return nullptr;
  StreamingDevice* model = context.DeviceModel();
  if (model == nullptr) return nullptr;
  MidiConfigurationBlock block{};
  if (FAILED(model->GetMidiConfiguration(&block))) return nullptr;
  // Only the port of one direction is checked: the capture port for kind 0, the render port for
  // kinds 1 and 2. A both-kind group therefore takes its name from its render port; for example,
  // kind 2 with renderPort 1 and NumRenderPorts 2 passes.
  const bool named = kind == CaptureOnly ? capturePort >= 0 && static_cast<ULONG>(capturePort) < block.NumCapturePorts
                                         : renderPort >= 0 && static_cast<ULONG>(renderPort) < block.NumRenderPorts;
  if (!named) return nullptr;
  PCWSTR name = kind == CaptureOnly ? block.CapturePortNames[capturePort] : block.RenderPortNames[renderPort];
  if (name == nullptr) name = u"";
  // The array must have 28 units to bind to the array-reference parameters of
  // FormMidiReferenceString and EnableKept.
  WCHAR reference[AudioEndpointNameUnits] = {};  // compared whole with the kept ones
  FormMidiReferenceString(name, kind, reference);
  // A kept match is answered as is, with no Register, so it keeps its descriptors, reference
  // string and bag.
  if (MidiFilterFactory* kept = EnableKept(context, kind, capturePort, renderPort, reference)) return kept;
  auto* factory = new (NonPagedPoolNx, FactoryTag) MidiFilterFactory(kind, capturePort, renderPort);
  if (factory == nullptr) return nullptr;
  // Only a factory that reached its bag has an owner: any other would be lost.
  if (FAILED(factory->Register(context, name))) {
    // The destructor also frees whatever descriptors BuildDescriptors managed to allocate.
    delete factory;
    return nullptr;
  }
  return factory;
}

// Walks the device's child filter factories under the device mutex and stops at the first disabled
// MIDI factory whose kind, ports and all 28 reference units match. The match is answered even when
// re-enabling its device classes fails, and it then stays disabled.
MidiFilterFactory* MidiFilterFactory::EnableKept(KsDeviceContext& context, ULONG kind, LONG capturePort, LONG renderPort,
                                   const WCHAR (&reference)[28]) {
  PKSDEVICE device = context.Device();
  KsAcquireDevice(device);
  MidiFilterFactory* found = nullptr;
  for (PVOID child = KsGetFirstChild(device); child != nullptr && found == nullptr; child = KsGetNextSibling(child)) {
    auto* factory = static_cast<PKSFILTERFACTORY>(child);
    // Children that are not MIDI factories answer null and are skipped.
    MidiFilterFactory* midi = FromKsFactory(factory);
    if (midi == nullptr || midi->IsEnabled() || midi->kind_ != kind || midi->capturePort_ != capturePort ||
        midi->renderPort_ != renderPort || std::memcmp(midi->reference_, reference, sizeof(reference)) != 0) {
      continue;
    }
    found = midi;
    if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE))) midi->SetEnabled(true);
  }
  KsReleaseDevice(device);
  return found;
}

// BuildDescriptors sets the descriptor's reference GUID, which tells MIDI factories from others;
// only after that check is Context read as a MidiFilterFactory.
MidiFilterFactory* MidiFilterFactory::FromKsFactory(PKSFILTERFACTORY factory) {
  const GUID* reference = factory->FilterDescriptor->ReferenceGuid;
  if (reference == nullptr || *reference != ReferenceGuid) return nullptr;
  return static_cast<MidiFilterFactory*>(factory->Context);
}

// Takes renderPort before capturePort, the reverse of Create's order, and passes them on in
// Create's order.
NTSTATUS MidiFilterFactory::CreateForGroup(KsDeviceContext& context, ULONG kind, LONG renderPort, LONG capturePort) {
  return Create(context, kind, capturePort, renderPort) != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

MidiFilterFactory::MidiFilterFactory(ULONG kind, LONG capturePort, LONG renderPort)
    : capturePort_(capturePort), renderPort_(renderPort), kind_(kind) {}

MidiFilterFactory::~MidiFilterFactory() {
  if (pins_ != nullptr) ExFreePoolWithTag(pins_, DescriptorTag);
  if (descriptor_ != nullptr) ExFreePoolWithTag(descriptor_, DescriptorTag);
}

// The bag's free callback; once Register has succeeded, freeing the bag is what deletes the
// object.
void MidiFilterFactory::FreeFromBag(PVOID factory) { delete static_cast<MidiFilterFactory*>(factory); }

// Example: kind 1 with port name "Port A" forms the cleaned reference of "Port A" followed by "O";
// kind 2 gets no letter.
void MidiFilterFactory::FormMidiReferenceString(PCWSTR portName, ULONG kind, WCHAR (&reference)[28]) {
  // head has one unit more than the loop copies, so even a name cut at 26 units stays terminated.
  WCHAR head[ReferenceNameUnits + 1] = {};
  for (ULONG i = 0; i < ReferenceNameUnits && portName[i] != 0; ++i) head[i] = portName[i];
  FormReferenceString(head, reference);
  ULONG length = 0;
  while (reference[length] != 0) ++length;
  // Appending needs at least two free units after what FormReferenceString wrote: one for the
  // letter and one for the terminator.
  if (kind == CaptureOnly) reference[length++] = u'I';
  if (kind == RenderOnly) reference[length++] = u'O';
  reference[length] = 0;
}

HRESULT MidiFilterFactory::Register(KsDeviceContext& context, PCWSTR portName) {
  // A second call finds descriptor_ set and fails before changing anything.
  if (descriptor_ != nullptr) return E_FAIL;
  // On a failed build, any descriptors already allocated are left for the destructor.
  if (!NT_SUCCESS(BuildDescriptors())) return E_FAIL;
  // reference_ is kept so that EnableKept can match this factory after a stop.
  FormMidiReferenceString(portName, kind_, reference_);
  NTSTATUS status = KsCreateFilterFactory(context.FunctionalDeviceObject(), descriptor_, reference_, nullptr,
                                          KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory_);
  if (!NT_SUCCESS(status)) return E_FAIL;
  WriteFilterInterfaceValues(factory_, portName);
  PKSDEVICE device = context.Device();
  status = KsFilterFactorySetDeviceClassesState(factory_, TRUE);
  if (NT_SUCCESS(status)) {
    // The bag is changed under the device mutex, the same one EnableKept holds while it walks the
    // children.
    KsAcquireDevice(device);
    status = KsAddItemToObjectBag(factory_->Bag, this, FreeFromBag);
    // Context is stored only after the bag accepted the object, so FromKsFactory finds this object
    // only once the bag owns it.
    if (NT_SUCCESS(status)) factory_->Context = this;
    KsReleaseDevice(device);
  }
  if (!NT_SUCCESS(status)) {
    // Freeing the create items that belong to factory_ through the device header undoes
    // KsCreateFilterFactory; the object itself goes back to Create to delete.
    KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(context.FunctionalDeviceObject()->DeviceExtension);
    KsFreeObjectCreateItemsByContext(header, factory_);
    factory_ = nullptr;
    return E_FAIL;
  }
  // A factory counts as enabled only after every step has succeeded.
  enabled_ = 1;
  return S_OK;
}

NTSTATUS MidiFilterFactory::BuildDescriptors() {
  const bool capture = kind_ != RenderOnly;
  const bool render = kind_ != CaptureOnly;
  // Example: kind 2 gives 5 pins, 3 categories, 2 nodes and 5 connections; kind 1 gives 3 pins, 2
  // categories, 1 node and 3 connections; kind 0 gives 2 pins, 2 categories, 1 node and 2
  // connections.
  pinCount_ = (render ? 3 : 0) + (capture ? 2 : 0);
  pins_ = static_cast<KSPIN_DESCRIPTOR_EX*>(
      AllocateZeroed(NonPagedPoolNx, sizeof(KSPIN_DESCRIPTOR_EX) * pinCount_, DescriptorTag));
  if (pins_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  ULONG next = 0;
  if (render) {
    FillStreamingPin(&pins_[next++], KSPIN_DATAFLOW_IN, 1, midiRanges, &RenderMidiName, &renderFraming);
    FillStreamingPin(&pins_[next++], KSPIN_DATAFLOW_IN, 1, directMusicRanges, &RenderDirectMusicName, &renderFraming);
    FillPin(&pins_[next++], KSPIN_DATAFLOW_OUT, 1, busRanges);
  }
  if (capture) {
    FillPin(&pins_[next++], KSPIN_DATAFLOW_IN, 1, busRanges);
    FillStreamingPin(&pins_[next++], KSPIN_DATAFLOW_OUT, 2, captureRanges, &CaptureName, &captureFraming);
  }

  descriptor_ = static_cast<KSFILTER_DESCRIPTOR*>(AllocateZeroed(NonPagedPoolNx, sizeof(KSFILTER_DESCRIPTOR), DescriptorTag));
  // When this allocation fails, pins_ stays allocated for the destructor to free.
  if (descriptor_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  descriptor_->Dispatch = &MidiFilter::Dispatch;
  descriptor_->AutomationTable = &MidiFilter::Automation;
  descriptor_->Version = KSFILTER_DESCRIPTOR_VERSION;
  descriptor_->Flags = 0;
  descriptor_->ReferenceGuid = &ReferenceGuid;
  descriptor_->PinDescriptorsCount = pinCount_;
  descriptor_->PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
  descriptor_->PinDescriptors = pins_;
  descriptor_->CategoriesCount = kind_ == CaptureAndRender ? 3 : 2;
  descriptor_->Categories = kind_ == CaptureOnly ? captureCategories : kind_ == RenderOnly ? renderCategories : bothCategories;
  descriptor_->NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
  descriptor_->NodeDescriptorsCount = kind_ == CaptureAndRender ? 2 : 1;
  descriptor_->NodeDescriptors = synthNodes;
  descriptor_->ConnectionsCount = kind_ == CaptureAndRender ? 5 : kind_ == RenderOnly ? 3 : 2;
  // A render-only filter takes the first three entries of bothConnections, which touch only pins 0
  // to 2 and node 0.
  descriptor_->Connections = kind_ == CaptureOnly ? captureConnections : bothConnections;
  descriptor_->ComponentId = &AudioFilter::ComponentId;
  return STATUS_SUCCESS;
}
