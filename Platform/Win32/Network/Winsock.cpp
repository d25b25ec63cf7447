/*
 * Emulates a small part of Winsock over the BSD bridge: IPv4 UDP sockets that send, host name
 * lookup and address text conversion. A process-wide startup count and set of open descriptors,
 * both guarded by stateLock, decide which calls may proceed and which SOCKET values are real.
 * socket, sendto, closesocket, gethostname and gethostbyname refuse to run without a WSAStartup
 * not yet matched by WSACleanup. Errors go to a per-thread value that WSAGetLastError reads, and
 * SOCKET values are the host descriptors themselves.
 */
#include "Platform/Win32/Network/Winsock.h"

#include "Platform/Win32/Network/BsdSockets.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

std::mutex stateLock;
// Nested WSAStartup calls add up, and Winsock counts as started while this stays above zero.
int startups = 0;
// Descriptors handed out by socket and not yet closed; sendto and closesocket accept only these.
std::set<int> sockets;
// Per thread, so WSAGetLastError reports the calling thread's last failure; successful calls leave
// it unchanged.
thread_local int lastError = 0;

// Records the error and returns SOCKET_ERROR, so int-returning calls can write return Fail(...).
int Fail(int error) {
  lastError = error;
  return SOCKET_ERROR;
}

bool Started() {
  std::lock_guard guard(stateLock);
  return startups > 0;
}

// Maps host errno values to Winsock codes, and any value not listed becomes WSAEINVAL.
int WinsockErrorOf(int hostErrno) {
  switch (hostErrno) {
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EMSGSIZE: return WSAEMSGSIZE;
    case ENETUNREACH: return WSAENETUNREACH;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EFAULT: return WSAEFAULT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    default: return WSAEINVAL;
  }
}

bool IsOpenSocket(SOCKET s) {
  std::lock_guard guard(stateLock);
  // Values above INT32_MAX are refused before the narrowing cast, so a large SOCKET cannot wrap
  // onto an open descriptor.
  return s <= static_cast<SOCKET>(INT32_MAX) && sockets.contains(static_cast<int>(s));
}

// Answers of gethostbyname for the calling thread.
struct HostRecord {
  std::string name;
  std::vector<uint32_t> addresses;
  // Pointers into addresses followed by a null end, as h_addr_list needs.
  std::vector<char*> addressPointers;
  // The empty alias list: h_aliases points at this single null pointer.
  char* noAliases = nullptr;
  hostent entry{};
};

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (data == nullptr) return WSAEFAULT;
  // MAKEWORD stores the major version in the low byte and the minor in the high byte.
  const BYTE major = static_cast<BYTE>(versionRequested);
  const BYTE minor = static_cast<BYTE>(versionRequested >> 8);
  // Example: MAKEWORD(1, 0) and MAKEWORD(0, 2) are refused, while MAKEWORD(1, 1) is accepted.
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  *data = {};
  // Versions above 2.2 get 2.2, the highest there is.
  data->wVersion = major >= 2 ? MAKEWORD(2, 2) : versionRequested;
  data->wHighVersion = MAKEWORD(2, 2);
  std::snprintf(data->szDescription, sizeof data->szDescription, "WinSock 2.0");
  std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  // The count is raised only after every check passed, so a refused request leaves Winsock not
  // started.
  std::lock_guard guard(stateLock);
  ++startups;
  return 0;
}

int WSACleanup() {
  std::lock_guard guard(stateLock);
  if (startups == 0) {
    lastError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  --startups;
  return 0;
}

int WSAGetLastError() { return lastError; }

SOCKET socket(int af, int type, int protocol) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  // Family, type and protocol are checked in that order, so a call wrong in several ways reports
  // the first.
  if (af != AF_INET) {
    Fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_DGRAM) {
    Fail(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (protocol != 0 && protocol != IPPROTO_UDP) {
    Fail(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  // A failed host creation is translated through WinsockErrorOf, for example EMFILE to WSAEMFILE.
  const int fd = PlatformBsdUdpSocket();
  if (fd < 0) {
    Fail(WinsockErrorOf(-fd));
    return INVALID_SOCKET;
  }
  std::lock_guard guard(stateLock);
  sockets.insert(fd);
  return static_cast<SOCKET>(fd);
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const struct sockaddr* to, int toLength) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (!IsOpenSocket(s)) return Fail(WSAENOTSOCK);
  // The checks run socket first, then length and flags, then pointers and destination size, then
  // family, and that order fixes which error is reported. A null buffer is allowed only for a
  // zero-length datagram.
  if (length < 0 || flags != 0) return Fail(WSAEINVAL);
  if ((buffer == nullptr && length > 0) || to == nullptr || toLength < static_cast<int>(sizeof(sockaddr_in))) {
    return Fail(WSAEFAULT);
  }
  if (to->sa_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
  sockaddr_in destination;
  // The destination is copied out, so its fields are read without treating the caller's sockaddr
  // as a sockaddr_in in place.
  std::memcpy(&destination, to, sizeof destination);
  const int sent =
      PlatformBsdSendTo(static_cast<int>(s), buffer, length, destination.sin_addr.S_un.S_addr, destination.sin_port);
  return sent >= 0 ? sent : Fail(WinsockErrorOf(-sent));
}

int closesocket(SOCKET s) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  {
    std::lock_guard guard(stateLock);
    // The socket leaves the set under the lock before the host close, so a second close of the
    // same value gets WSAENOTSOCK rather than closing it twice.
    if (s > static_cast<SOCKET>(INT32_MAX) || sockets.erase(static_cast<int>(s)) == 0) {
      lastError = WSAENOTSOCK;
      return SOCKET_ERROR;
    }
  }
  PlatformBsdClose(static_cast<int>(s));
  return 0;
}

int gethostname(char* name, int nameLength) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (name == nullptr || nameLength <= 0) return Fail(WSAEFAULT);
  std::vector<char> host(256);
  if (PlatformBsdHostName(host.data(), host.size()) != 0) return Fail(WSAEFAULT);
  // The last byte is forced to zero, since the host call need not terminate a name that fills the
  // buffer.
  host.back() = '\0';
  const size_t length = std::strlen(host.data());
  // The name and its terminator must fit: a 5-character name needs nameLength of at least 6.
  if (length + 1 > static_cast<size_t>(nameLength)) return Fail(WSAEFAULT);
  std::memcpy(name, host.data(), length + 1);
  return 0;
}

struct hostent* gethostbyname(const char* name) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return nullptr;
  }
  if (name == nullptr) {
    Fail(WSAEFAULT);
    return nullptr;
  }
  // One record per thread: each successful call overwrites it, so an earlier pointer from the same
  // thread sees the newest answer, while a failed call leaves it as it was.
  thread_local HostRecord record;
  uint32_t addresses[16];
  // At most 16 addresses are kept, and a count of 0 covers both a failed lookup and a name with no
  // IPv4 address.
  const int count = PlatformBsdResolveIpv4(name, addresses, 16);
  if (count <= 0) {
    Fail(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  record.name = name;
  record.addresses.assign(addresses, addresses + count);
  record.addressPointers.clear();
  // The pointers are taken after assign, so they point into the vector's current storage.
  for (uint32_t& address : record.addresses) record.addressPointers.push_back(reinterpret_cast<char*>(&address));
  record.addressPointers.push_back(nullptr);
  record.entry.h_name = record.name.data();
  record.entry.h_aliases = &record.noAliases;
  record.entry.h_addrtype = AF_INET;
  record.entry.h_length = 4;
  record.entry.h_addr_list = record.addressPointers.data();
  return &record.entry;
}

char* inet_ntoa(struct in_addr address) {
  thread_local char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address.S_un.S_un_b.s_b1, address.S_un.S_un_b.s_b2,
                address.S_un.S_un_b.s_b3, address.S_un.S_un_b.s_b4);
  return text;
}

ULONG inet_addr(const char* text) {
  uint32_t address = 0;
  // A null text and any text the parser rejects, the empty string included, give INADDR_NONE.
  if (text == nullptr || PlatformBsdParseIpv4(text, &address) == 0) return INADDR_NONE;
  return address;
}

// The stand-in runs on little-endian hosts only; network order is big-endian.
static_assert(std::endian::native == std::endian::little);

// Swapping the two bytes is the whole conversion on a little-endian host, and each swap is its own
// inverse, so the ntoh forms call the hton ones.
USHORT htons(USHORT value) { return static_cast<USHORT>((value >> 8) | (value << 8)); }
USHORT ntohs(USHORT value) { return htons(value); }
ULONG htonl(ULONG value) { return __builtin_bswap32(value); }
ULONG ntohl(ULONG value) { return htonl(value); }
