// What crosses between KestrelUsb's control filter and its user-mode clients (KestrelAsio above
// all): the property and event set ids and the records of the device property set (with the clock
// selection of ClockRecords.h, id 12, and the matrix block of MatrixBlock.h, id 21). Little-endian
// packed records; both sides compile this header, so it needs no kernel header.
#pragma once

#include "Device/Streaming/Audio/MatrixBlock.h"
#include "Device/Streaming/Configuration/ClockRecords.h"
#include "Platform/Base/Guid.h"
#include "Platform/Base/Types.h"

#include <cstddef>

// The reference GUID of the control filter: its interface's reference string, the driver key and
// the control panel's window class.
inline constexpr GUID ControlFilterReferenceGuid = Platform::GuidLiteral("56741447-A527-415F-BDB6-8538C7E05D71");

// The four property sets of the control filter; the device, extension and MIDI sets are also its
// event sets (event 0 each, no data).
inline constexpr GUID DevicePropertySetId = Platform::GuidLiteral("55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789");
inline constexpr GUID AsioPropertySetId = Platform::GuidLiteral("EC564D60-879D-44B9-8AFF-9B9656A80B36");
inline constexpr GUID ExtensionPropertySetId = Platform::GuidLiteral("3961234E-B801-4B28-8FAA-5BB5DC0EF610");
inline constexpr GUID MidiPropertySetId = Platform::GuidLiteral("A0634132-2F7F-4FDA-93BA-EA6D7D1BDD0D");

// Ids of the device property set; 3 and 6 do not exist.
enum DevicePropertyId : ULONG {
  DevicePropertyDescriptor = 0,
  DevicePropertyVersion = 1,
  DevicePropertyAccept = 2,
  DevicePropertySampleRate = 4,
  DevicePropertyBufferSize = 5,
  DevicePropertyRegisterNotification = 7,
  DevicePropertyReleaseNotification = 8,
  DevicePropertyStreaming = 9,
  DevicePropertySyncState = 10,
  DevicePropertyModelSwitch = 11,
  DevicePropertyClockSelection = 12,
  DevicePropertyClockSourceId = 13,
  DevicePropertySampleRateState = 14,
  DevicePropertySampleRateEntry = 15,
  DevicePropertyExclusiveUse = 16,
  DevicePropertyDeviceFlag = 17,
  DevicePropertyEngineFlag = 18,
  DevicePropertyStatusBlock = 19,
  DevicePropertyModelValue = 20,
  DevicePropertyMatrix = 21,
  DevicePropertyInputLevels = 22,
  DevicePropertyOutputLevels = 23,
  DevicePropertyHardwareSwitch = 24,
};

// The driver's version as the version record and the control filter's component id give it.
inline constexpr ULONG DriverMajorVersion = 7;
inline constexpr ULONG DriverBuild = 3507;

inline constexpr ULONG DeviceDescriptorGroupCodes = 36;
inline constexpr ULONG DeviceDescriptorNameBytes = 32;
inline constexpr ULONG DeviceLevelCount = 64;
inline constexpr ULONG DeviceStatusBlockBytes = 1024;
inline constexpr ULONG DeviceMatrixBlockBytes = 32784;

#pragma pack(push, 1)

// id 0.
struct DeviceDescriptor {
  ULONG InputCount;
  ULONG OutputCount;
  ULONG ProductId;
  ULONG One;
  ULONG Value512;
  char Name[DeviceDescriptorNameBytes];  // narrow, terminated
  ULONG InputGroupCodes[DeviceDescriptorGroupCodes];
  ULONG OutputGroupCodes[DeviceDescriptorGroupCodes];
  ULONG Value96;
};

// id 1: {7, 0, 0, driver build, 0, four firmware words}; word 0 = 0 is a device that does not answer.
struct DeviceVersionRecord {
  ULONG Words[9];
};

// id 14.
struct SampleRateState {
  ULONG ConfigurationID;
  ULONG RateCount;
  ULONG CurrentIndex;
  LONG LockedIndex;  // -1: none
};

// id 15.
struct SampleRateEntry {
  ULONG ConfigurationID;
  ULONG Index;
  ULONG Rate;
};

// The request of the indexed ids (13, 15): the property, then the index.
struct DeviceIndexedRequest {
  GUID Set;
  ULONG Id;
  ULONG Flags;
  ULONG Index;
  ULONG Reserved;
};

// The request of a matrix GET (id 21): the property, then the rows and cells it asks for (a SET
// carries them at the head of its block).
struct DeviceMatrixRequest {
  GUID Set;
  ULONG Id;
  ULONG Flags;
  ULONG FirstRow;
  ULONG RowCount;
  ULONG FirstColumn;
  ULONG CellCount;
};

#pragma pack(pop)

static_assert(sizeof(DeviceDescriptor) == 344);
static_assert(offsetof(DeviceDescriptor, ProductId) == 8);
static_assert(offsetof(DeviceDescriptor, Value512) == 16);
static_assert(offsetof(DeviceDescriptor, Name) == 20);
static_assert(offsetof(DeviceDescriptor, InputGroupCodes) == 52);
static_assert(offsetof(DeviceDescriptor, OutputGroupCodes) == 196);
static_assert(offsetof(DeviceDescriptor, Value96) == 340);
static_assert(sizeof(DeviceVersionRecord) == 36);
static_assert(sizeof(MatrixBlock) == DeviceMatrixBlockBytes);
static_assert(sizeof(SampleRateState) == 16);
static_assert(offsetof(SampleRateState, LockedIndex) == 12);
static_assert(sizeof(SampleRateEntry) == 12);
static_assert(sizeof(DeviceMatrixRequest) == 40);
static_assert(offsetof(DeviceMatrixRequest, FirstRow) == 24);
static_assert(offsetof(SampleRateEntry, Rate) == 8);
static_assert(sizeof(DeviceIndexedRequest) == 32);
static_assert(offsetof(DeviceIndexedRequest, Index) == 24);
