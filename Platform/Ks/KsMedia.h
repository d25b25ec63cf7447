// The kernel-streaming GUIDs the stand-in and its drivers name: property and event sets, interface
// and medium sets, filter categories, node types, data formats and their specifiers.
#pragma once

#include "Platform/Base/Guid.h"

// The wildcard format GUIDs below equal this value, which Fits in the request code accepts as
// matching any GUID.
inline constexpr GUID GUID_NULL = {};

// A manufacturer GUID from a registered MMREG manufacturer id.
inline constexpr USHORT MM_UNMAPPED = 0xFFFF;
// Offsets a fixed base GUID by the id in Data1 with unsigned wraparound; for example, id 0x10
// gives the base with Data1 raised by 0x10.
constexpr GUID INIT_MMREG_MID(USHORT id) {
  GUID guid = Platform::GuidLiteral("D5A47FA7-6D98-11D1-A21A-00A0C9223196");
  guid.Data1 += id;
  return guid;
}

inline constexpr GUID KSPROPSETID_Pin = Platform::GuidLiteral("8C134960-51AD-11CF-878A-94F801C10000");
inline constexpr GUID KSPROPSETID_Topology = Platform::GuidLiteral("720D4AC0-7533-11D0-A5D6-28DB04C10000");
inline constexpr GUID KSEVENTSETID_PinCapsChange = Platform::GuidLiteral("DD4F192E-3B78-49AD-A534-2C315B822000");
inline constexpr GUID KSINTERFACESETID_Standard = Platform::GuidLiteral("1A8766A0-62CE-11CF-A5D6-28DB04C10000");
inline constexpr GUID KSMEDIUMSETID_Standard = Platform::GuidLiteral("4747B320-62CE-11CF-A5D6-28DB04C10000");
inline constexpr ULONG KSINTERFACE_STANDARD_STREAMING = 0;
inline constexpr ULONG KSMEDIUM_TYPE_ANYINSTANCE = 0;

inline constexpr GUID KSCATEGORY_AUDIO = Platform::GuidLiteral("6994AD04-93EF-11D0-A3CC-00A0C9223196");
inline constexpr GUID KSCATEGORY_TOPOLOGY = Platform::GuidLiteral("DDA54A40-1E4C-11D1-A050-405705C10000");
inline constexpr GUID KSCATEGORY_CAPTURE = Platform::GuidLiteral("65E8773D-8F56-11D0-A3B9-00A0C9223196");
inline constexpr GUID KSCATEGORY_RENDER = Platform::GuidLiteral("65E8773E-8F56-11D0-A3B9-00A0C9223196");

inline constexpr GUID KSNODETYPE_ADC = Platform::GuidLiteral("4D837FE0-C555-11D0-8A2B-00A0C9255AC1");
inline constexpr GUID KSNODETYPE_DAC = Platform::GuidLiteral("507AE360-C554-11D0-8A2B-00A0C9255AC1");
inline constexpr GUID KSNODETYPE_SPEAKER = Platform::GuidLiteral("DFF21CE1-F70F-11D0-B917-00A0C9223196");
inline constexpr GUID KSNODETYPE_LINE_CONNECTOR = Platform::GuidLiteral("DFF21FE3-F70F-11D0-B917-00A0C9223196");
inline constexpr GUID KSNODETYPE_DIGITAL_AUDIO_INTERFACE =
    Platform::GuidLiteral("DFF21FE2-F70F-11D0-B917-00A0C9223196");
inline constexpr GUID KSNODETYPE_SPDIF_INTERFACE = Platform::GuidLiteral("DFF21FE5-F70F-11D0-B917-00A0C9223196");

inline constexpr GUID KSDATAFORMAT_TYPE_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_SUBTYPE_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO = Platform::GuidLiteral("73647561-0000-0010-8000-00AA00389B71");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = Platform::GuidLiteral("00000001-0000-0010-8000-00AA00389B71");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_ANALOG = Platform::GuidLiteral("6DBA3190-67BD-11CF-A0F7-0020AFD156E4");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL =
    Platform::GuidLiteral("00000092-0000-0010-8000-00AA00389B71");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO =
    Platform::GuidLiteral("00000164-0000-0010-8000-00AA00389B71");
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX =
    Platform::GuidLiteral("05589F81-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID KSDATAFORMAT_SPECIFIER_DSOUND = Platform::GuidLiteral("518590A2-A184-11D0-8522-00C04FD9BAF3");
inline constexpr GUID KSDATAFORMAT_SPECIFIER_NONE = Platform::GuidLiteral("0F6417D6-C318-11D0-A43F-00A0C9223196");

inline constexpr GUID KSDATAFORMAT_TYPE_MUSIC = Platform::GuidLiteral("E725D360-62CC-11CF-A5D6-28DB04C10000");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI = Platform::GuidLiteral("1D262760-E957-11CF-A5D6-28DB04C10000");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI_BUS = Platform::GuidLiteral("2CA15FA0-6CFE-11CF-A5D6-28DB04C10000");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_DIRECTMUSIC = Platform::GuidLiteral("1A82F8BC-3F8B-11D2-B774-0060083316C1");
inline constexpr GUID KSMUSIC_TECHNOLOGY_PORT = Platform::GuidLiteral("86C92E60-62E8-11CF-A5D6-28DB04C10000");
inline constexpr GUID KSNODETYPE_SYNTHESIZER = Platform::GuidLiteral("DFF220F3-F70F-11D0-B917-00A0C9223196");
inline constexpr GUID KSPROPSETID_Synth = Platform::GuidLiteral("FEDFAE25-E46E-11D1-AACE-0000F875AC12");
inline constexpr GUID KSPROPSETID_SynthClock = Platform::GuidLiteral("FEDFAE26-E46E-11D1-AACE-0000F875AC12");

inline constexpr GUID KSMEMORY_TYPE_KERNEL_NONPAGED = Platform::GuidLiteral("4A6D5FC4-7895-11D2-8799-00A0C9223196");

// KSPROPSETID_Pin ids.
inline constexpr ULONG KSPROPERTY_PIN_CINSTANCES = 0;
// Answered from the filter descriptor's pin count before any KSP_PIN is read, so a bare KSPROPERTY
// is enough input.
inline constexpr ULONG KSPROPERTY_PIN_CTYPES = 1;
inline constexpr ULONG KSPROPERTY_PIN_DATAFLOW = 2;
inline constexpr ULONG KSPROPERTY_PIN_DATARANGES = 3;
inline constexpr ULONG KSPROPERTY_PIN_DATAINTERSECTION = 4;
inline constexpr ULONG KSPROPERTY_PIN_INTERFACES = 5;
inline constexpr ULONG KSPROPERTY_PIN_MEDIUMS = 6;
inline constexpr ULONG KSPROPERTY_PIN_COMMUNICATION = 7;
// Answered the same way as KSPROPERTY_PIN_CINSTANCES, from the filter's count of open pins.
inline constexpr ULONG KSPROPERTY_PIN_GLOBALCINSTANCES = 8;
inline constexpr ULONG KSPROPERTY_PIN_NECESSARYINSTANCES = 9;
inline constexpr ULONG KSPROPERTY_PIN_PHYSICALCONNECTION = 10;
inline constexpr ULONG KSPROPERTY_PIN_CATEGORY = 11;
// Looked up by the pin's name GUID, or by its category when it has no name, under MediaCategories
// in the registry.
inline constexpr ULONG KSPROPERTY_PIN_NAME = 12;
// The built-in pin answers have no case for this id, so only an item in a filter's own automation
// table answers it.
inline constexpr ULONG KSPROPERTY_PIN_PROPOSEDATAFORMAT = 14;

// KSPROPSETID_Topology ids.
inline constexpr ULONG KSPROPERTY_TOPOLOGY_CATEGORIES = 0;
// Answered as a list with the type GUID of each node descriptor.
inline constexpr ULONG KSPROPERTY_TOPOLOGY_NODES = 1;
inline constexpr ULONG KSPROPERTY_TOPOLOGY_CONNECTIONS = 2;
// The built-in topology answers have no case for this id, so without a table item it gets
// STATUS_NOT_FOUND.
inline constexpr ULONG KSPROPERTY_TOPOLOGY_NAME = 3;

inline constexpr ULONG KSEVENT_PINCAPS_FORMATCHANGE = 0;

// ---- wave formats ----

#pragma pack(push, 1)
struct WAVEFORMATEX {
  USHORT wFormatTag;
  USHORT nChannels;
  ULONG nSamplesPerSec;
  ULONG nAvgBytesPerSec;
  USHORT nBlockAlign;
  // Together with nChannels this gives nBlockAlign for PCM; for example, 2 channels of 16 bits
  // make 4 bytes a block.
  USHORT wBitsPerSample;
  // Bytes of extra format data after these 18; for the extensible form it is 22, which is 40 minus
  // 18.
  USHORT cbSize;
};
#pragma pack(pop)
// Packed: 2+2+4+4+2+2+2 bytes with no padding.
static_assert(sizeof(WAVEFORMATEX) == 18);

struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  // Both names share the same two bytes.
  union {
    USHORT wValidBitsPerSample;
    USHORT wSamplesPerBlock;
  } Samples;
  // A bit mask of the SPEAKER_ flags; front left and front right together give 0x3.
  ULONG dwChannelMask;
  GUID SubFormat;
};
// Format ends at 18, the union fills 18 to 20, the mask fills 20 to 24 and the GUID fills 24 to
// 40, with no padding.
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr USHORT WAVE_FORMAT_PCM = 0x0001;
inline constexpr USHORT WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
inline constexpr ULONG SPEAKER_FRONT_LEFT = 0x1;
inline constexpr ULONG SPEAKER_FRONT_RIGHT = 0x2;

// The DirectSound specifier's buffer description, between the KSDATAFORMAT and the wave format.
struct KSDSOUND_BUFFERDESC {
  ULONG Flags;
  ULONG Control;
  WAVEFORMATEX WaveFormatEx;
};

// ---- synthesizer nodes ----

inline constexpr ULONG KSPROPERTY_SYNTH_MASTERCLOCK = 0;  // KSPROPSETID_SynthClock
inline constexpr ULONG KSPROPERTY_SYNTH_CAPS = 2;
inline constexpr ULONG KSPROPERTY_SYNTH_PORTPARAMETERS = 3;
inline constexpr ULONG KSPROPERTY_SYNTH_CHANNELGROUPS = 4;
inline constexpr ULONG KSPROPERTY_SYNTH_LATENCYCLOCK = 6;

inline constexpr ULONG SYNTH_PC_EXTERNAL = 0x2;
// A bit in ValidParams marking the ChannelGroups field as set.
inline constexpr ULONG SYNTH_PORTPARAMS_CHANNELGROUPS = 0x2;

struct SYNTHCAPS {
  GUID Guid;
  ULONG Flags;
  ULONG MemorySize;
  ULONG MaxChannelGroups;
  ULONG MaxVoices;
  ULONG MaxAudioChannels;
  ULONG EffectFlags;
  // A fixed array of 128 UTF-16 units that is part of the record's size.
  char16_t Description[128];
};
// 16 bytes of GUID, 6 ULONGs making 24, and 256 bytes of description give 296.
static_assert(sizeof(SYNTHCAPS) == 296);

struct SYNTH_PORTPARAMS {
  ULONG ValidParams;
  ULONG Voices;
  ULONG ChannelGroups;
  ULONG AudioChannels;
  ULONG SampleRate;
  ULONG EffectsFlags;
  ULONG Share;
};
// Seven ULONGs.
static_assert(sizeof(SYNTH_PORTPARAMS) == 28);

// ---- audio pin properties ----

inline constexpr GUID KSPROPSETID_Audio = Platform::GuidLiteral("45FFAAA0-6E1B-11D0-BCF2-444553540000");
inline constexpr ULONG KSPROPERTY_AUDIO_POSITION = 5;

// Bytes of the stream played (completed) and written (handed to the device) so far.
struct KSAUDIO_POSITION {
  ULONGLONG PlayOffset;
  ULONGLONG WriteOffset;
};
// Two 8-byte counters.
static_assert(sizeof(KSAUDIO_POSITION) == 16);
