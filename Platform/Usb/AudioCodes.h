// Codes of the audio and MIDI device classes that the simulated devices and their descriptor
// builder use: interface classes, class-specific descriptor types and subtypes, request codes and
// control selectors of the audio class versions 1 and 2, and the MIDI streaming subtypes.
#pragma once

#include "Platform/Base/Types.h"

namespace Platform::Usb::Audio {

inline constexpr UCHAR InterfaceClassAudio = 0x01;
inline constexpr UCHAR InterfaceClassHid = 0x03;
inline constexpr UCHAR InterfaceClassApplication = 0xFE;
inline constexpr UCHAR InterfaceClassVendor = 0xFF;
inline constexpr UCHAR SubclassAudioControl = 0x01;
inline constexpr UCHAR SubclassAudioStreaming = 0x02;
inline constexpr UCHAR SubclassMidiStreaming = 0x03;
inline constexpr UCHAR ProtocolVersion2 = 0x20;  // bInterfaceProtocol of a version 2 function

inline constexpr UCHAR CsInterface = 0x24;
inline constexpr UCHAR CsEndpoint = 0x25;

// Audio control interface subtypes.
inline constexpr UCHAR AcHeader = 0x01;
inline constexpr UCHAR AcInputTerminal = 0x02;
inline constexpr UCHAR AcOutputTerminal = 0x03;
inline constexpr UCHAR AcFeatureUnit = 0x06;
inline constexpr UCHAR AcClockSource = 0x0A;
inline constexpr UCHAR AcClockSelector = 0x0B;

// Audio streaming interface subtypes, and the general class-specific endpoint.
inline constexpr UCHAR AsGeneral = 0x01;
inline constexpr UCHAR AsFormatType = 0x02;
inline constexpr UCHAR EpGeneral = 0x01;

inline constexpr UCHAR FormatTypeI = 0x01;
inline constexpr USHORT FormatTagPcm = 0x0001;        // version 1 wFormatTag
inline constexpr ULONG FormatBitPcm = 0x00000001;     // version 2 bmFormats
inline constexpr ULONG FormatBitFloat = 0x00000004;

// MIDI streaming subtypes.
inline constexpr UCHAR MsHeader = 0x01;
inline constexpr UCHAR MidiInJack = 0x02;
inline constexpr UCHAR MidiOutJack = 0x03;
inline constexpr UCHAR MsGeneral = 0x01;
inline constexpr UCHAR JackEmbedded = 0x01;
inline constexpr UCHAR JackExternal = 0x02;

// Clock source bmAttributes bits 1-0.
inline constexpr UCHAR ClockExternal = 0x00;
inline constexpr UCHAR ClockInternalFixed = 0x01;
inline constexpr UCHAR ClockInternalVariable = 0x02;
inline constexpr UCHAR ClockInternalProgrammable = 0x03;

// Terminal types.
inline constexpr USHORT TerminalUsbStreaming = 0x0101;
inline constexpr USHORT TerminalLineConnector = 0x0603;
inline constexpr USHORT TerminalSpdif = 0x0605;

// Version 2 requests and control selectors.
inline constexpr UCHAR RequestCur = 0x01;
inline constexpr UCHAR RequestRange = 0x02;
inline constexpr UCHAR ClockSourceSamplingFrequency = 0x01;
inline constexpr UCHAR ClockSourceValid = 0x02;
inline constexpr UCHAR ClockSelectorControl = 0x01;

// Version 1 requests and the endpoint sampling-frequency control.
inline constexpr UCHAR Request1SetCur = 0x01;
inline constexpr UCHAR Request1GetCur = 0x81;
inline constexpr UCHAR EndpointSamplingFrequency = 0x01;

// The vendor request of the Kestrel's firmware (a command without data).
inline constexpr UCHAR RequestVendorCommand = 0xF2;
// A test request of the simulated Kestrel: to any of its interfaces (entity 0), an OUT request
// keeps its bytes and an IN request answers the bytes kept last.
inline constexpr UCHAR RequestEcho = 0xF3;

}  // namespace Platform::Usb::Audio
