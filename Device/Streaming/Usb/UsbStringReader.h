// The descriptor parser's string reader over the USB layer, for the device model to hand to
// USBDescParser::Attach with the UsbDevice as context.
#pragma once

#include "Platform/Base/Types.h"

// Reads string descriptor `index` through the UsbDevice that `context` points to. The USB layer
// ends the text with a zero unit right after what the device sent, so the descriptor's own length
// is reported as returned and the parser stops at that unit. The caller frees the buffer with
// ExFreePool; null when the string cannot be read.
PUCHAR ReadUsbDeviceString(PVOID context, UCHAR index, PULONG returnedBytes);
