#include "Device/QvFramework/System/DebugStream.h"

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Files/Console.h"
#include "Platform/Win32/Process/DebugOutput.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Network/Winsock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

bool IsContinuationByte(char unit) { return (static_cast<unsigned char>(unit) & 0xC0) == 0x80; }

// How many of the first `count` units may leave now without splitting a character whose rest
// follows (text[count] exists): a UTF-8 sequence or a surrogate pair moves whole to the next flush.
// Ill-formed text is cut where it falls.
std::streamsize WholeCharacters(const char* text, std::streamsize count) {
  std::streamsize lead = count;
  while (lead > 0 && count - lead < 3 && IsContinuationByte(text[lead])) --lead;
  return IsContinuationByte(text[lead]) ? count : lead;
}

std::streamsize WholeCharacters(const WCHAR* text, std::streamsize count) {
  const bool splitsPair =
      text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF && text[count] >= 0xDC00 && text[count] <= 0xDFFF;
  return splitsPair ? count - 1 : count;
}

// Points a standard stream of the run time at a console handle; a handle the run time cannot
// bind leaves the stream as it was.
void BindStandardStream(DWORD id, FILE* standard, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(GetStdHandle(id)), _O_TEXT);
  FILE* console = fd == -1 ? nullptr : _fdopen(fd, mode);
  if (console == nullptr) return;
  std::fflush(standard);
  _dup2(_fileno(console), _fileno(standard));
}

}  // namespace

template <class C>
basic_debugbuf<C>::~basic_debugbuf() {
  if (Pending() > 0) sync();
}

template <class C>
std::streamsize basic_debugbuf<C>::xsputn(const C* text, std::streamsize count) {
  std::streamsize written = 0;
  while (written < count) {
    if (Pending() >= ChunkLimit) sync();
    std::streamsize chunk = std::min(ChunkLimit - Pending(), count - written);
    if (written + chunk < count) {
      const std::streamsize whole = WholeCharacters(text + written, chunk);
      if (whole == 0 && Pending() > 0) {
        // The next character does not fit in what is left of this flush.
        sync();
        continue;
      }
      if (whole > 0) chunk = whole;
    }
    const std::streamsize done = std::basic_stringbuf<C>::xsputn(text + written, chunk);
    written += done;
    if (done < chunk) break;
  }
  return written;
}

template <class C>
int basic_debugbuf<C>::sync() {
  const std::basic_string<C> text = this->str();
  if constexpr (std::is_same_v<C, WCHAR>) {
    m_output.DeliverWide(text);
  } else {
    m_output.Deliver(text);
  }
  this->str(std::basic_string<C>());
  return 0;
}

template class basic_debugbuf<char>;
template class basic_debugbuf<WCHAR>;

namespace Qv {

// The UDP destination of debug text: a socket made on the first datagram, and its address.
class DebugUdpSink {
 public:
  DebugUdpSink() = default;
  // Gives the socket and Winsock back; the process-wide sink does so only at exit.
  ~DebugUdpSink();
  DebugUdpSink(const DebugUdpSink&) = delete;
  DebugUdpSink& operator=(const DebugUdpSink&) = delete;

  // Sends text (without terminator) as one datagram; empty text sends none. Without a socket yet
  // (first use, or every earlier attempt failed) the socket is made first and the opening
  // datagrams go out. Send errors are ignored: the text is lost.
  void Send(const std::string& host, int port, std::string_view text);

 private:
  void SendDatagram(std::string_view text);

  SOCKET m_socket = INVALID_SOCKET;
  sockaddr_in m_destination{};
  int m_startups = 0;
};

DebugUdpSink::~DebugUdpSink() {
  if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  for (; m_startups > 0; --m_startups) WSACleanup();
}

void DebugUdpSink::Send(const std::string& host, int port, std::string_view text) {
  if (m_socket == INVALID_SOCKET) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) == 0) ++m_startups;
    std::string address = "127.0.0.1";
    if (!host.empty()) {
      if (const hostent* found = gethostbyname(host.c_str()); found != nullptr && found->h_addr_list[0] != nullptr) {
        in_addr resolved;
        std::memcpy(&resolved, found->h_addr_list[0], sizeof resolved);
        address = inet_ntoa(resolved);
      }
    }
    m_destination = {};
    m_destination.sin_family = AF_INET;
    m_destination.sin_addr.S_un.S_addr = inet_addr(address.c_str());
    m_destination.sin_port = htons(static_cast<USHORT>(port));
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket != INVALID_SOCKET) {
      SendDatagram("*** APPLICATION Launched on ");
      SendDatagram(address);
      SendDatagram("***\n");
    }
  }
  if (!text.empty() && m_socket != INVALID_SOCKET) SendDatagram(text);
}

void DebugUdpSink::SendDatagram(std::string_view text) {
  sendto(m_socket, text.data(), static_cast<int>(text.size()), 0, reinterpret_cast<const sockaddr*>(&m_destination),
         sizeof m_destination);
}

DebugOutput::DebugOutput()
    : m_sink(std::make_unique<DebugUdpSink>()),
      m_narrow(*this),
      m_wide(*this),
      m_currentNarrow(&m_narrow),
      m_currentWide(&m_wide) {}

DebugOutput::~DebugOutput() = default;

void DebugOutput::SetCurrentStreams(std::ostream& narrow, std::basic_ostream<WCHAR>& wide) {
  m_currentNarrow = &narrow;
  m_currentWide = &wide;
}

bool DebugOutput::SetPort(int port) {
  if (port < 1 || port > HighestPort) return false;
  m_port = port;
  return true;
}

void DebugOutput::Deliver(const std::string& text) {
  if (m_port <= 0) {
    OutputDebugStringA(text.c_str());
    return;
  }
  m_sink->Send(m_host, m_port, text);
}

void DebugOutput::DeliverWide(const std::basic_string<WCHAR>& text) {
  if (m_port <= 0) {
    OutputDebugStringW(text.c_str());
    return;
  }
  const StringT<char, WCHAR> narrow = StringT<WCHAR, char>(text.c_str()).ToNarrow();
  m_sink->Send(m_host, m_port, std::string_view(narrow.GetCString(), narrow.GetLength()));
}

DebugOutput& GetDebugOutput() {
  static DebugOutput output;
  return output;
}

void OpenDebugConsole() { OpenDebugConsole(GetDebugOutput()); }

void OpenDebugConsole(DebugOutput& output) {
  // The answers of the console calls are not looked at: without a console the debug text still
  // goes to the standard error stream.
  AllocConsole();
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info)) {
    info.dwSize.Y = 500;
    SetConsoleScreenBufferSize(console, info.dwSize);
  }
  BindStandardStream(STD_OUTPUT_HANDLE, stdout, "w");
  BindStandardStream(STD_INPUT_HANDLE, stdin, "r");
  BindStandardStream(STD_ERROR_HANDLE, stderr, "w");
  std::ios::sync_with_stdio(true);
  output.SetCurrentStreams(std::cerr, Platform::Win32::WideStandardError());
}

}  // namespace Qv
