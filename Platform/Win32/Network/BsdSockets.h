// The BSD socket calls behind the Winsock stand-in, with plain C types only. Winsock and the host
// both name their types and calls sockaddr, hostent, socket, sendto ..., so the two sets of
// declarations never meet in one translation unit: the host side is a C file and this header is
// all the Winsock side sees of it. Addresses and ports are in network byte order; failures answer
// the negated host errno.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A UDP socket over IPv4: the descriptor, or the negated errno.
int PlatformBsdUdpSocket(void);
// Sends one datagram: the bytes sent, or the negated errno.
int PlatformBsdSendTo(int fd, const void* data, int size, uint32_t address, uint16_t port);
int PlatformBsdClose(int fd);
// The machine's name: 0, or the negated errno (ENAMETOOLONG when it does not fit).
int PlatformBsdHostName(char* name, size_t size);
// The IPv4 addresses of a host name or dotted text, at most `capacity`: their count, 0 when the
// name does not resolve.
int PlatformBsdResolveIpv4(const char* name, uint32_t* addresses, int capacity);
// Dotted IPv4 text in any of the classic forms (a, a.b, a.b.c, a.b.c.d; octal and hexadecimal
// parts): 1 and the address, or 0.
int PlatformBsdParseIpv4(const char* text, uint32_t* address);

#ifdef __cplusplus
}
#endif
