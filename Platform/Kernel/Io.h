// Driver and device objects of the I/O manager, as far as the stand-ins need them: a driver
// object with its dispatch table and unload routine, device objects stacked on each other.
// Request packets (IRP) and their functions live in Irp.h.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

struct IRP;
using PIRP = IRP*;
struct DRIVER_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
struct DEVICE_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;

using DRIVER_DISPATCH = NTSTATUS(PDEVICE_OBJECT deviceObject, PIRP irp);
using PDRIVER_DISPATCH = DRIVER_DISPATCH*;
using DRIVER_UNLOAD = void(PDRIVER_OBJECT driverObject);
using PDRIVER_UNLOAD = DRIVER_UNLOAD*;
using DRIVER_ADD_DEVICE = NTSTATUS(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject);
using PDRIVER_ADD_DEVICE = DRIVER_ADD_DEVICE*;

inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_READ = 0x03;
inline constexpr UCHAR IRP_MJ_WRITE = 0x04;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
inline constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
inline constexpr UCHAR IRP_MJ_POWER = 0x16;
inline constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

struct DRIVER_EXTENSION {
  PDRIVER_OBJECT DriverObject;
  PDRIVER_ADD_DEVICE AddDevice;
};

struct DRIVER_OBJECT {
  PDEVICE_OBJECT DeviceObject;  // first of the driver's devices
  ULONG Flags;
  DRIVER_EXTENSION* DriverExtension;
  UNICODE_STRING DriverName;
  PDRIVER_UNLOAD DriverUnload;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

struct DEVICE_OBJECT {
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT NextDevice;      // next device of the same driver
  PDEVICE_OBJECT AttachedDevice;  // the device stacked above this one
  ULONG Flags;
  ULONG Characteristics;
  PVOID DeviceExtension;
  ULONG DeviceType;
  CCHAR StackSize;  // stack locations a request sent to this device needs
};

inline constexpr ULONG DO_BUFFERED_IO = 0x00000004;
inline constexpr ULONG DO_DIRECT_IO = 0x00000010;
inline constexpr ULONG DO_POWER_PAGABLE = 0x00002000;
inline constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
