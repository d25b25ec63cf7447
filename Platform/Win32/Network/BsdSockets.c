/*
 * Bridges to the host's BSD sockets in plain C. Each function calls the host API and folds failure
 * into a negated errno, a zero count or a 0 flag, so the Winsock side never sees host types.
 * Addresses and ports pass through in network order without conversion.
 */
#include "Platform/Win32/Network/BsdSockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int PlatformBsdUdpSocket(void) {
  /* SOCK_CLOEXEC keeps the descriptor out of any program started with exec. */
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return fd >= 0 ? fd : -errno;
}

int PlatformBsdSendTo(int fd, const void* data, int size, uint32_t address, uint16_t port) {
  struct sockaddr_in destination;
  memset(&destination, 0, sizeof destination);
  destination.sin_family = AF_INET;
  /* Port and address already arrive in network order, so they are stored without htons or htonl. */
  destination.sin_port = port;
  destination.sin_addr.s_addr = address;
  ssize_t sent;
  do {
    /* The call is retried when a signal interrupts it, and MSG_NOSIGNAL stops a send error from
       raising SIGPIPE. */
    sent = sendto(fd, data, (size_t)size, MSG_NOSIGNAL, (const struct sockaddr*)&destination, sizeof destination);
  } while (sent < 0 && errno == EINTR);
  return sent >= 0 ? (int)sent : -errno;
}

int PlatformBsdClose(int fd) { return close(fd) == 0 ? 0 : -errno; }

int PlatformBsdHostName(char* name, size_t size) { return gethostname(name, size) == 0 ? 0 : -errno; }

int PlatformBsdResolveIpv4(const char* name, uint32_t* addresses, int capacity) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo* found = NULL;
  /* Any resolution failure answers 0, the same as finding no addresses. */
  if (getaddrinfo(name, NULL, &hints, &found) != 0) return 0;
  int count = 0;
  for (struct addrinfo* item = found; item != NULL && count < capacity; item = item->ai_next) {
    uint32_t address = ((const struct sockaddr_in*)item->ai_addr)->sin_addr.s_addr;
    int seen = 0;
    /* Repeated addresses are dropped by a scan over those already kept; the loop stops once
       capacity are kept. */
    for (int i = 0; i < count; ++i) seen |= addresses[i] == address;
    if (!seen) addresses[count++] = address;
  }
  freeaddrinfo(found);
  return count;
}

int PlatformBsdParseIpv4(const char* text, uint32_t* address) {
  struct in_addr parsed;
  if (inet_aton(text, &parsed) == 0) return 0;
  *address = parsed.s_addr;
  return 1;
}
