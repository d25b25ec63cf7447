// Pool tags of the USB layer of KestrelUsb.
#pragma once

#include "Platform/Kernel/Pool.h"

inline constexpr ULONG RequestBlockTag = PoolTag("Urb ");   // request blocks
inline constexpr ULONG PipeTag = PoolTag("Pipe");           // pipe objects
inline constexpr ULONG DataBufferTag = PoolTag("Data");     // data buffers
inline constexpr ULONG DescriptorTag = PoolTag("MUSB");     // descriptor buffers
inline constexpr ULONG InterfaceListTag = PoolTag("Info");  // interface lists
