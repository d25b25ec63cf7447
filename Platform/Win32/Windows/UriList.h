// The text/uri-list of an X11 drop (XDND) turned into host paths. Other programs write the list,
// so it is read as untrusted: only file URIs on this machine (no host, or "localhost") give paths,
// each wholly percent-decoded and kept at its full length; comment lines, other schemes, other
// hosts, a broken escape and a path holding a zero byte are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform::Win32 {

// Lines end in CR LF or LF; the result keeps the order of the list.
std::vector<std::string> DecodeFileUriList(std::string_view list);

}  // namespace Platform::Win32
