// A UDP socket a test binds on 127.0.0.1 at a port the system picks, to read what the code under
// test sends there. The host side lives in a C file, apart from the Winsock names the test uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The descriptor and the bound port (host byte order), or -1.
int PlatformTestUdpListen(uint16_t* port);
// Waits at most `timeoutMilliseconds` for one datagram: its length (up to `capacity`), or -1.
int PlatformTestUdpReceive(int fd, char* buffer, size_t capacity, int timeoutMilliseconds);
void PlatformTestUdpClose(int fd);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace Platform::Win32::Testing {

class UdpListener {
 public:
  UdpListener() : fd_(PlatformTestUdpListen(&port_)) {}
  ~UdpListener() {
    if (fd_ >= 0) PlatformTestUdpClose(fd_);
  }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint16_t Port() const { return port_; }

  // The next datagram, or "<none>" when nothing came within a generous time: datagrams on the
  // loopback arrive at once, so the time only bounds a failing test.
  std::string Receive() {
    std::vector<char> buffer(65536);
    int length = PlatformTestUdpReceive(fd_, buffer.data(), buffer.size(), 5000);
    if (length < 0) return "<none>";
    return std::string(buffer.data(), static_cast<size_t>(length));
  }

  // Whether a datagram is waiting now.
  bool HasMore() {
    std::vector<char> buffer(65536);
    return PlatformTestUdpReceive(fd_, buffer.data(), buffer.size(), 0) >= 0;
  }

 private:
  uint16_t port_ = 0;
  int fd_ = -1;
};

}  // namespace Platform::Win32::Testing
#endif
