// Whether the calling process plays a 32-bit program on 64-bit Windows (running under WOW64). The
// Panel is a 32-bit program and KestrelAsio is built for both widths; a test or a host sets the
// width once, and the stand-ins that differ by width (the registry's default view) read it.
#pragma once

namespace Platform::Win32 {

void SetProcessIs32Bit(bool is32Bit);
bool ProcessIs32Bit();

}  // namespace Platform::Win32
