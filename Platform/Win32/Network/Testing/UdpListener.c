#include "Platform/Win32/Network/Testing/UdpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int PlatformTestUdpListen(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return -1;
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  /* Port 0 lets bind pick a free port; getsockname then reads back which one it picked. */
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, (const struct sockaddr*)&address, sizeof address) != 0 ||
      getsockname(fd, (struct sockaddr*)&address, &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

int PlatformTestUdpReceive(int fd, char* buffer, size_t capacity, int timeoutMilliseconds) {
  struct pollfd waiting = {.fd = fd, .events = POLLIN, .revents = 0};
  /* A timeout (0) and an error (-1) from poll both count as nothing received; a timeout of 0 only
     checks and does not wait. */
  if (poll(&waiting, 1, timeoutMilliseconds) != 1) return -1;
  ssize_t length = recv(fd, buffer, capacity, 0);
  return length >= 0 ? (int)length : -1;
}

void PlatformTestUdpClose(int fd) { close(fd); }
