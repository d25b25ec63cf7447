// The MIDI locks under real threads: the kernel stand-in's threaded mode delivers packets and paces
// output on its dispatch thread at DISPATCH_LEVEL and runs the notice work on its worker, while
// readers and writers run on threads of their own.
#include "Device/Streaming/Midi/MidiClientRegistry.h"

#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/Testing/MidiTestDoubles.h"
#include "Device/Streaming/Midi/UsbMidiPacket.h"
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <array>
#include <atomic>
#include <map>
#include <thread>

namespace {

using namespace Platform::Kernel;
using namespace MidiTestDoubles;

constexpr ULONG ConfigurationId = 5;
constexpr ULONG CapturePorts = 3;
constexpr ULONG ReadersPerPort = 2;
constexpr ULONG MessagesPerPort = 400;  // fewer than a queue holds, so a slow reader loses nothing

using Packet = std::array<UCHAR, 4>;

// Message i of capture port `port`: a note, or every seventh a SysEx whose length varies with i.
Bytes CaptureMessage(ULONG port, ULONG i) {
  if (i % 7 != 3) return {static_cast<UCHAR>(0x90 | port), static_cast<UCHAR>(i & 0x7F), static_cast<UCHAR>(i >> 7)};
  Bytes sysEx{0xF0, static_cast<UCHAR>(port), static_cast<UCHAR>(i & 0x7F)};
  for (ULONG k = 0; k < i % 11; ++k) sysEx.push_back(static_cast<UCHAR>(k));
  sysEx.push_back(0xF7);
  return sysEx;
}

// The USB-MIDI packets of a message, as the device sends them.
std::vector<Packet> PacketsOf(const Bytes& message) {
  if (message[0] != 0xF0) return {{0x9, message[0], message[1], message[2]}};
  std::vector<Packet> packets;
  size_t at = 0;
  for (; message.size() - at > 3; at += 3) packets.push_back({0x4, message[at], message[at + 1], message[at + 2]});
  const size_t left = message.size() - at;
  Packet last{static_cast<UCHAR>(0x4 + left), 0, 0, 0};
  for (size_t k = 0; k < left; ++k) last[1 + k] = message[at + k];
  packets.push_back(last);
  return packets;
}

class MidiThreadedTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    device.Initialize();
    device.TransitionTo(PnpState::Started);
    manager = new (NonPagedPoolNx, TestTag) MidiPortManager(&factory);
    manager->SetOwner(&owner);
    ASSERT_EQ(manager->SetPortCounts(2, CapturePorts), STATUS_SUCCESS);
    configuration.captureGroups[2] = 103;
    ASSERT_EQ(manager->SetConfiguration(configuration.Block(ConfigurationId)), S_OK);
    registry = new (NonPagedPoolNx, TestTag) MidiClientRegistry(device, *manager);
    StartExecution(ExecutionMode::Threaded);
  }

  void TearDown() override {
    StopExecution();
    delete registry;
    delete manager;
    KernelTest::TearDown();
  }

  // Runs `work` on the dispatch thread and waits for it.
  static void OnDispatchThread(std::function<void()> work) {
    std::atomic<bool> done{false};
    QueueDispatchCallback([&] {
      work();
      done = true;
    });
    while (!done) std::this_thread::yield();
  }

  DEVICE_OBJECT fdo{};
  TestKsDevice ks{&fdo, nullptr, nullptr};
  TestDeviceOwner& device = ks.context;
  TestConfiguration configuration;
  RecordingOwner owner;
  RecordingQueueFactory factory;
  MidiPortManager* manager = nullptr;
  MidiClientRegistry* registry = nullptr;
};

// Each reader drains its queue on its own thread while the dispatch thread delivers; every reader
// gets every message of its port, whole and in order, and nothing of another port.
TEST_F(MidiThreadedTest, ReadersOnSeveralThreadsGetEveryMessageOfTheirPortInOrder) {
  RecordingCaptureListener listener;
  std::vector<MidiReader*> readers;
  for (ULONG port = 0; port < CapturePorts; ++port) {
    for (ULONG k = 0; k < ReadersPerPort; ++k) {
      readers.push_back(registry->CreateReader(&listener, port));
      registry->SetReaderActive(readers.back(), true);
    }
  }
  std::vector<std::vector<Bytes>> received(readers.size());
  std::vector<std::thread> threads;
  for (size_t r = 0; r < readers.size(); ++r) {
    threads.emplace_back([&, r] {
      Bytes partial;
      UCHAR buffer[5];  // smaller than most SysEx: long messages arrive in several reads
      while (received[r].size() < MessagesPerPort) {
        LONGLONG time = 0;
        UCHAR shortMessage = 0;
        LONG answer = readers[r]->Read(&time, buffer, sizeof(buffer), &shortMessage);
        if (answer <= 0) {
          std::this_thread::yield();
          continue;
        }
        if (shortMessage) {
          received[r].push_back(Bytes(buffer, buffer + answer));
          continue;
        }
        partial.insert(partial.end(), buffer, buffer + answer);
        if (partial.back() != 0xF7) continue;
        received[r].push_back(partial);
        partial.clear();
      }
    });
  }
  constexpr ULONG Batch = 20;
  for (ULONG first = 0; first < MessagesPerPort; first += Batch) {
    QueueDispatchCallback([this, first] {
      for (ULONG i = first; i < first + Batch && i < MessagesPerPort; ++i) {
        for (ULONG port = 0; port < CapturePorts; ++port) {
          for (const Packet& packet : PacketsOf(CaptureMessage(port, i))) {
            UCHAR codeIndexAndBytes[4] = {UsbMidiCodeIndex(packet[0]), packet[1], packet[2], packet[3]};
            manager->DeliverCapture(static_cast<LONGLONG>(i), port, codeIndexAndBytes);
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t r = 0; r < readers.size(); ++r) {
    SCOPED_TRACE(r);
    const ULONG port = readers[r]->PortIndex();
    ASSERT_EQ(received[r].size(), MessagesPerPort);
    for (ULONG i = 0; i < MessagesPerPort; ++i) ASSERT_EQ(received[r][i], CaptureMessage(port, i)) << "message " << i;
    EXPECT_TRUE(readers[r]->Queue().IsEmpty());
  }
  for (MidiReader* reader : readers) registry->DestroyReader(reader);
}

// Writers send from their own threads and close while the dispatch thread paces output; each
// writer's blocks reach its port's queue in the order sent, and every SysEx block comes back once.
TEST_F(MidiThreadedTest, WritersOnSeveralThreadsQueueInOrderAndGetEachSysExBlockBackOnce) {
  constexpr ULONG Writers = 4;
  constexpr ULONG Blocks = 300;
  RecordingRenderListener listener;
  std::vector<std::vector<Bytes>> blocks(Writers);
  for (ULONG w = 0; w < Writers; ++w) {
    for (ULONG j = 0; j < Blocks; ++j) {
      const auto tag = static_cast<UCHAR>(w);
      const auto low = static_cast<UCHAR>(j & 0x7F);
      const auto high = static_cast<UCHAR>(j >> 7);
      blocks[w].push_back(j % 5 == 0 ? Bytes{0xF0, tag, low, high, 0xF7} : Bytes{0x90, tag, low, high});
    }
  }
  std::atomic<ULONG> sending{Writers};
  std::vector<std::thread> threads;
  for (ULONG w = 0; w < Writers; ++w) {
    threads.emplace_back([&, w] {
      MidiWriter* writer = registry->CreateWriter(&listener, w % 2);
      for (Bytes& block : blocks[w]) {
        LONG answer = writer->Send(0, block.data(), static_cast<ULONG>(block.size()));
        EXPECT_EQ(answer, block[0] == 0xF0 ? 1 : 0);
      }
      registry->DestroyWriter(writer);
      --sending;
    });
  }
  while (sending != 0) {
    OnDispatchThread([this] {
      for (int k = 0; k < 16; ++k) {
        for (ULONG port = 0; port < 2; ++port) {
          UCHAR packet[4];
          LONGLONG delay = 0;
          manager->NextPacket(0, port, packet, &delay);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::map<UCHAR, std::vector<Bytes>> queuedByWriter;
  for (ULONG port = 0; port < 2; ++port) {
    for (const Bytes& block : factory.queues[port]->history) queuedByWriter[block[1]].push_back(block);
  }
  for (ULONG w = 0; w < Writers; ++w) {
    SCOPED_TRACE(w);
    EXPECT_EQ(queuedByWriter[static_cast<UCHAR>(w)], blocks[w]);
  }
  std::map<PVOID, int> returned;
  for (PVOID data : listener.sent) ++returned[data];
  for (ULONG w = 0; w < Writers; ++w) {
    for (Bytes& block : blocks[w]) {
      if (block[0] == 0xF0) {
        ASSERT_EQ(returned[block.data()], 1) << "writer " << w;
      } else {
        ASSERT_EQ(returned.count(block.data()), 0u);
      }
    }
  }
  EXPECT_FALSE(registry->HasActiveClients());
}

// A configuration change while packets flow: the notice work runs on the worker while deliveries
// continue on the dispatch thread; every reader ends up on the new id and gets packets again.
TEST_F(MidiThreadedTest, ReadersToldOfAChangeWhilePacketsFlowCatchUp) {
  RecordingCaptureListener listener;
  listener.onConfiguration = [](MidiReader* reader, ULONG id) { reader->SetConfigurationId(id); };
  std::vector<MidiReader*> readers;
  for (ULONG port = 0; port < CapturePorts; ++port) {
    readers.push_back(registry->CreateReader(&listener, port));
    registry->SetReaderActive(readers.back(), true);
  }
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop) {
      OnDispatchThread([this] {
        for (ULONG port = 0; port < CapturePorts; ++port) {
          UCHAR packet[4] = {0x9, 0x90, 0x3C, 0x40};
          manager->DeliverCapture(0, port, packet);
        }
      });
    }
  });
  for (ULONG id = ConfigurationId + 1; id < ConfigurationId + 20; ++id) {
    OnDispatchThread([&] { manager->SetConfiguration(configuration.Block(id)); });
  }
  const ULONG last = ConfigurationId + 19;
  auto allCurrent = [&] {
    for (MidiReader* reader : readers) {
      if (reader->ConfigurationId() != last) return false;
    }
    return true;
  };
  while (!allCurrent()) std::this_thread::yield();
  for (MidiReader* reader : readers) {
    while (!reader->Queue().IsEmpty()) {
      LONGLONG time = 0;
      UCHAR bytes[3];
      UCHAR shortMessage = 0;
      reader->Read(&time, bytes, sizeof(bytes), &shortMessage);
    }
  }
  for (MidiReader* reader : readers) {
    while (reader->Queue().IsEmpty()) std::this_thread::yield();
  }
  stop = true;
  device.join();
  for (MidiReader* reader : readers) registry->DestroyReader(reader);
}

}  // namespace
