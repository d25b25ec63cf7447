/*
 * Tests the Winsock emulation against the host. It covers version negotiation in WSAStartup, the
 * not-initialised errors, datagrams sent over the loopback to a UdpListener, and the argument
 * checks in sendto and socket. It also covers host names, lookups, and dotted-text and byte-order
 * conversions. WinsockTest wraps each fixture test in one WSAStartup and WSACleanup, while the
 * plain TEST cases manage startup themselves or run without it.
 */
#include "Platform/Win32/Network/Winsock.h"

#include "Platform/Win32/Network/Testing/UdpListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Platform::Win32::Testing::UdpListener;

// Keeps Winsock started for one test.
class WinsockTest : public ::testing::Test {
 protected:
  // ASSERT stops the test if startup fails, so no body runs without Winsock; TearDown's cleanup
  // check fails if the body already undid that startup.
  void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data_), 0); }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port comes from UdpListener::Port in host order and needs htons; inet_addr already
    // answers network order.
    address.sin_port = htons(port);
    address.sin_addr.S_un.S_addr = inet_addr("127.0.0.1");
    return address;
  }

  static int SendTo(SOCKET s, std::string_view text, const sockaddr_in& to) {
    return sendto(s, text.data(), static_cast<int>(text.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  WSADATA data_{};
};

// Requests below 1.1 are refused, 1.1 is kept as asked, and any major version of 2 or more gets
// 2.2. MAKEWORD puts the major version in the low byte, so 0x0202 is 2.2 and 0x0101 is 1.1.
TEST(Winsock, StartupAgreesOnAVersionFromOneOneUp) {
  const struct {
    WORD requested;
    int result;
    WORD version;
  } cases[] = {
      {MAKEWORD(2, 2), 0, 0x0202},
      {MAKEWORD(1, 1), 0, 0x0101},
      {MAKEWORD(3, 0), 0, 0x0202},
      {MAKEWORD(2, 0), 0, 0x0202},
      {MAKEWORD(1, 0), WSAVERNOTSUPPORTED, 0},
      {MAKEWORD(0, 2), WSAVERNOTSUPPORTED, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    WSADATA data{};
    EXPECT_EQ(WSAStartup(c.requested, &data), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(data.wVersion, c.version);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    // Each successful startup is balanced, so the count is back to zero before the next case.
    EXPECT_EQ(WSACleanup(), 0);
  }
  // A null WSADATA is refused before the version is looked at.
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
}

// No startup is made, so each call meets a zero startup count, which is shared by the whole
// process.
TEST(Winsock, CallsBeforeStartupFailWithNotInitialised) {
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  char name[64];
  EXPECT_EQ(gethostname(name, static_cast<int>(sizeof name)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(gethostbyname("localhost"), nullptr);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(WinsockTest, DatagramsReachAListenerOnTheLoopback) {
  UdpListener listener;
  ASSERT_TRUE(listener.IsOpen());
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(s, INVALID_SOCKET);
  const sockaddr_in to = Loopback(listener.Port());
  const std::string big(1500, 'x');
  // The empty and 1500-byte datagrams cover a zero-length send and a large one; all four are sent
  // before any is read and must come back in the order sent.
  const std::string texts[] = {"first", "", big, "last"};
  for (const std::string& text : texts) EXPECT_EQ(SendTo(s, text, to), static_cast<int>(text.size()));
  for (const std::string& text : texts) EXPECT_EQ(listener.Receive(), text);
  // No extra datagram may have arrived beyond the four.
  EXPECT_FALSE(listener.HasMore());
  EXPECT_EQ(closesocket(s), 0);
}

TEST_F(WinsockTest, SendRefusesBadArgumentsBeforeSending) {
  UdpListener listener;
  // Protocol 0 is accepted in place of IPPROTO_UDP.
  SOCKET s = socket(AF_INET, 0 + SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  sockaddr_in to = Loopback(listener.Port());
  sockaddr_in unspecified = to;
  unspecified.sin_family = AF_UNSPEC;
  const std::string tooBig(70000, 'x');
  // Each case breaks one argument, and the check order in sendto picks the error: s + 1000 is not
  // in the open set, so WSAENOTSOCK wins over every other check.
  const struct {
    const char* name;
    SOCKET socket;
    int length;
    const char* buffer;
    int flags;
    const sockaddr_in* to;
    int toLength;
    int error;
  } cases[] = {
      {"not a socket", s + 1000, 1, "x", 0, &to, sizeof to, WSAENOTSOCK},
      {"negative length", s, -1, "x", 0, &to, sizeof to, WSAEINVAL},
      {"flags", s, 1, "x", 1, &to, sizeof to, WSAEINVAL},
      {"null data", s, 1, nullptr, 0, &to, sizeof to, WSAEFAULT},
      {"null destination", s, 1, "x", 0, nullptr, sizeof to, WSAEFAULT},
      {"short destination", s, 1, "x", 0, &to, sizeof to - 1, WSAEFAULT},
      {"other family", s, 1, "x", 0, &unspecified, sizeof to, WSAEAFNOSUPPORT},
      {"datagram too big", s, static_cast<int>(tooBig.size()), tooBig.data(), 0, &to, sizeof to, WSAEMSGSIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sendto(c.socket, c.buffer, c.length, c.flags, reinterpret_cast<const sockaddr*>(c.to), c.toLength),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), c.error);
  }
  // No refused call reached the host, so the listener stays empty.
  EXPECT_FALSE(listener.HasMore());
  EXPECT_EQ(closesocket(s), 0);
  // A second close of the same socket finds it gone from the open set.
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// The cases use a family other than AF_INET, a stream type, and a protocol other than 0 or UDP,
// each failing with its own error.
TEST_F(WinsockTest, OnlyIpv4DatagramSocketsAreMade) {
  const struct {
    int af;
    int type;
    int protocol;
    int error;
  } cases[] = {
      {23, SOCK_DGRAM, IPPROTO_UDP, WSAEAFNOSUPPORT},
      {AF_INET, SOCK_STREAM, 0, WSAESOCKTNOSUPPORT},
      {AF_INET, SOCK_DGRAM, 6, WSAEPROTONOSUPPORT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(socket(c.af, c.type, c.protocol), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), c.error);
  }
}

TEST_F(WinsockTest, HostNameFitsOrIsRefused) {
  char name[256];
  ASSERT_EQ(gethostname(name, static_cast<int>(sizeof name)), 0);
  EXPECT_GT(std::strlen(name), 0u);
  // A one-byte buffer holds only the terminator, so any non-empty host name is refused with
  // WSAEFAULT.
  char tiny[1];
  EXPECT_EQ(gethostname(tiny, static_cast<int>(sizeof tiny)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(WinsockTest, GethostbynameAnswersIpv4AddressesOfNamesAndDottedText) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {{"localhost", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"}, {"127.1", "127.0.0.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hostent* host = gethostbyname(c.name);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    EXPECT_EQ(host->h_aliases[0], nullptr);
    std::vector<std::string> addresses;
    // h_addr_list ends with a null pointer; each entry points at 4 bytes in network order, copied
    // into an in_addr before formatting.
    for (char** item = host->h_addr_list; *item != nullptr; ++item) {
      in_addr address;
      std::memcpy(&address, *item, sizeof address);
      addresses.emplace_back(inet_ntoa(address));
    }
    // Only membership is checked, since a name may resolve to several addresses.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), c.expected), addresses.end());
  }
  EXPECT_EQ(gethostbyname(nullptr), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(Winsock, DottedTextConvertsBothWays) {
  const struct {
    const char* text;
    ULONG address;
    const char* back;
  } cases[] = {
      {"127.0.0.1", 0x0100007F, "127.0.0.1"},
      {"10.1.2.3", 0x0302010A, "10.1.2.3"},
      {"127.1", 0x0100007F, "127.0.0.1"},
      {"0x7f.1", 0x0100007F, "127.0.0.1"},
      {"256.0.0.1", INADDR_NONE, nullptr},
      {"abc", INADDR_NONE, nullptr},
      {"", INADDR_NONE, nullptr},
      {"1.2.3.4.5", INADDR_NONE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(inet_addr(c.text), c.address);
    if (c.back == nullptr) continue;
    in_addr address;
    address.S_un.S_addr = c.address;
    EXPECT_STREQ(inet_ntoa(address), c.back);
  }
  // A null text gives INADDR_NONE rather than a crash.
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

// These swaps hold on the little-endian hosts that Winsock.cpp insists on.
TEST(Winsock, ByteOrderHelpersSwapToBigEndian) {
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohs(0x3412), 0x1234);
  EXPECT_EQ(htonl(0x12345678u), 0x78563412u);
  EXPECT_EQ(ntohl(0x78563412u), 0x12345678u);
}

}  // namespace
