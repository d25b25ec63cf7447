// Winsock's IPv4 datagram subset over the host's BSD sockets (Platform/Win32/Network/BsdSockets.h):
// start-up and clean-up, UDP sockets, sendto, the machine's name, name resolution with
// gethostbyname, and the dotted-address helpers. Calls other than WSAStartup fail with
// WSANOTINITIALISED until WSAStartup has succeeded (and after the matching WSACleanup).
// gethostbyname and inet_ntoa answer storage of the calling thread, valid until its next call of
// the same function. The host's own u_long is 64-bit and cannot be redefined, so the calls take
// ULONG where Winsock writes u_long (the same 32 bits). Left out: TCP, IPv6, receiving, connect, options, select, the
// WSA* extensions and asynchronous calls. A translation unit that includes this header must not include the host's
// socket headers: the names are the same, the types are not.
#pragma once

#include "Platform/Base/Types.h"

using SOCKET = UINT_PTR;

#define INVALID_SOCKET (static_cast<SOCKET>(~0))
inline constexpr int SOCKET_ERROR = -1;

// A version word: the major version in the low byte, the minor one in the high byte.
#define MAKEWORD(low, high) \
  (static_cast<WORD>(static_cast<BYTE>(low) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_UDP = 17;
inline constexpr ULONG INADDR_NONE = 0xFFFFFFFF;

inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

// The 64-bit layout.
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

struct in_addr {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      USHORT s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};

struct sockaddr {
  USHORT sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  USHORT sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};

// 0, or the error: WSAVERNOTSUPPORTED below version 1.1, WSAEFAULT for a null record. Counts:
// every success needs a WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
// The error of the calling thread's last failed call.
int WSAGetLastError();

// AF_INET with SOCK_DGRAM and IPPROTO_UDP (or 0) only.
SOCKET socket(int af, int type, int protocol);
// The bytes sent, or SOCKET_ERROR. The destination must be an AF_INET sockaddr_in.
int sendto(SOCKET s, const char* buffer, int length, int flags, const struct sockaddr* to, int toLength);
int closesocket(SOCKET s);
// SOCKET_ERROR with WSAEFAULT when the name does not fit. The host's gethostname(char*, size_t)
// is visible too wherever the standard headers bring in unistd.h: pass the length as an int.
int gethostname(char* name, int nameLength);
// The IPv4 addresses of a host name or dotted text, or null with WSAHOST_NOT_FOUND.
struct hostent* gethostbyname(const char* name);
char* inet_ntoa(struct in_addr address);
// INADDR_NONE for text that is no address.
ULONG inet_addr(const char* text);
USHORT htons(USHORT value);
ULONG htonl(ULONG value);
USHORT ntohs(USHORT value);
ULONG ntohl(ULONG value);
