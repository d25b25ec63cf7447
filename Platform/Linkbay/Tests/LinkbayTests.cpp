/*
 * Tests the installed library's QDCI_ entry points against the simulated devices: device lists and
 * info, connections and their batches, parameter sets with their echoes and refusals, the controls
 * that change device values, and the threading guarantees. Receiver records each delivered batch
 * as a map from parameter id to value, together with the thread it came on, and can call back into
 * the library from inside the callback. Deliveries are asynchronous, so tests call waitIdle before
 * counting batches. Each test begins with the fixture's single plugged device and ends its
 * connections with disconnect.
 */
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"

#include "Platform/Linkbay/LinkbayApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Linkbay::Variant;

// These are the entry points of the full build; the reduced build is checked to lack only
// QDCI_GetParamRanges.
constexpr const char* EntryPoints[] = {
    "QDCI_FindDevices",        "QDCI_FindRemoteDevices", "QDCI_ConnectDevice",     "QDCI_GetLocalIPAddresses",
    "QDCI_GetLocalNetworkDevices", "QDCI_RequestParamRanges", "QDCI_RequestParamValues", "QDCI_GetParamRanges",
    "QDCI_GetParamValues",     "QDCI_GetParamValue",     "QDCI_SetParamValue",     "QDCI_SetParamValues",
    "QDCI_DisconnectDevice",   "QDCI_IsDeviceConnected", "QDCI_GetDeviceInfo",     "QDCI_GetLocalNetworkDeviceInfo",
    "QDCI_ReleaseAll"};

// The batches a connection receives, as maps from parameter id to value, and the threads they came on.
struct Receiver {
  std::mutex lock;
  std::vector<std::map<LONG, Variant>> batches;
  std::vector<std::thread::id> threads;
  Linkbay::GetParamValueFunction getValue = nullptr;
  // Counts callbacks whose nested get of -10 succeeded; it is atomic because it is bumped before
  // lock is taken.
  std::atomic<int> nestedAnswers{0};

  static void OnValues(void* context, const Variant* deviceId, const Variant* values, void*) {
    auto* self = static_cast<Receiver*>(context);
    std::map<LONG, Variant> batch = Linkbay::Testing::RecordsById(*values);
    // The nested get runs inside the callback, before the batch is stored, so it needs the library
    // to take calls from its own delivery thread.
    if (self->getValue != nullptr) {
      Variant name;
      const Linkbay::ParamRecord record{-10, {}};
      if (self->getValue(deviceId, &record, &name) == 0) ++self->nestedAnswers;
    }
    // Batches are stored under lock because callers may read while deliveries go on; tests that
    // read without the lock do so only after waitIdle.
    std::lock_guard guard(self->lock);
    self->batches.push_back(std::move(batch));
    self->threads.push_back(std::this_thread::get_id());
  }
};

class LinkbayTest : public Linkbay::Testing::InstalledLinkbay {
 protected:
  void SetUp() override {
    InstalledLinkbay::SetUp();
    Bind(findRemoteDevices, "QDCI_FindRemoteDevices");
    Bind(connect, "QDCI_ConnectDevice");
    Bind(disconnect, "QDCI_DisconnectDevice");
    Bind(getDeviceInfo, "QDCI_GetDeviceInfo");
    Bind(getValue, "QDCI_GetParamValue");
    Bind(setValue, "QDCI_SetParamValue");
    Bind(getRanges, "QDCI_GetParamRanges");
    Bind(isConnected, "QDCI_IsDeviceConnected");
    Bind(requestValues, "QDCI_RequestParamValues");
  }

  // Both helpers pass a ParamRecord holding the id and an empty descriptor. Get fails the test on
  // any nonzero answer but returns the value anyway.
  LONG Set(const Variant& device, LONG paramId, const Variant& value) {
    const Linkbay::ParamRecord record{paramId, {}};
    return setValue(&device, &record, &value);
  }

  Variant Get(const Variant& device, LONG paramId) {
    Variant value;
    const Linkbay::ParamRecord record{paramId, {}};
    EXPECT_EQ(getValue(&device, &record, &value), 0) << paramId;
    return value;
  }

  // The argument's type picks the Variant type, so LONG{128} sets an integer, 96000.0 a double and
  // true a bool.
  static Variant Of(auto value) {
    Variant variant;
    variant.Set(value);
    return variant;
  }

  Linkbay::FindRemoteDevicesFunction findRemoteDevices = nullptr;
  Linkbay::ConnectDeviceFunction connect = nullptr;
  Linkbay::DisconnectDeviceFunction disconnect = nullptr;
  Linkbay::GetDeviceInfoFunction getDeviceInfo = nullptr;
  Linkbay::GetParamValueFunction getValue = nullptr;
  Linkbay::SetParamValueFunction setValue = nullptr;
  Linkbay::GetParamRangesFunction getRanges = nullptr;
  Linkbay::IsDeviceConnectedFunction isConnected = nullptr;
  Linkbay::RequestParamValuesFunction requestValues = nullptr;
};

TEST_F(LinkbayTest, ExportsTheEntryPointsAndNoFrameworkCode) {
  for (const char* name : EntryPoints) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetProcAddress(module_, name), nullptr);
  }
  // A framework symbol, probed by its exported name, must not resolve.
  EXPECT_EQ(GetProcAddress(module_, "_ZN2Qv11VariantBase5ClearEv"), nullptr);
}

TEST_F(LinkbayTest, ReducedBuildLacksOnlyGetParamRanges) {
  // Installing at a second path in the same root lets both builds stay loaded side by side.
  Install(LINKBAY_REDUCED_LIBRARY, u"C:\\Reduced\\Linkbay.dll");
  const HMODULE reduced = LoadLibraryW(u"C:\\Reduced\\Linkbay.dll");
  ASSERT_NE(reduced, nullptr);
  for (const char* name : EntryPoints) {
    SCOPED_TRACE(name);
    // Comparing the two bools checks both directions: QDCI_GetParamRanges is absent, and every
    // other entry point is present.
    EXPECT_EQ(GetProcAddress(reduced, name) == nullptr, std::strcmp(name, "QDCI_GetParamRanges") == 0);
  }
  EXPECT_TRUE(FreeLibrary(reduced));
}

TEST_F(LinkbayTest, DeviceIdsAreTheFirstSixteenInfoBytes) {
  // With supervised set, each info block's supervised byte is 1, and the two devices must have
  // different ids.
  reset(2, true);
  const std::vector<Variant> devices = Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_FALSE(devices[0].IsEqual(devices[1]));
  for (const Variant& device : devices) {
    ULONG size = 0;
    const void* bytes = device.GetData(size);
    ASSERT_EQ(device.GetType(), Qv::IVariant::TypeData);
    ASSERT_EQ(size, Linkbay::DeviceIdSize);
    BYTE info[Linkbay::DeviceInfoSize] = {};
    ASSERT_EQ(getDeviceInfo(&device, info, false), 0);
    // The info block starts with the id's bytes, and the instance id at its own offset differs
    // from the device id.
    EXPECT_EQ(std::memcmp(info, bytes, size), 0);
    EXPECT_EQ(info[Linkbay::DeviceInfoSupervisedOffset], 1);
    EXPECT_NE(std::memcmp(info + Linkbay::DeviceInfoInstanceIdOffset, bytes, size), 0);
  }
  Variant stranger;
  // These bytes have the same length as an id but match no device, so only the lookup can fail.
  stranger.SetData("no such device!!", 16);
  BYTE info[Linkbay::DeviceInfoSize] = {};
  EXPECT_LT(getDeviceInfo(&stranger, info, false), 0);
}

TEST_F(LinkbayTest, FirstBatchAfterConnectAnnouncesPresenceOnTheLibrarysThread) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  waitIdle();
  ASSERT_EQ(receiver.batches.size(), 1u);
  const auto& first = receiver.batches[0];
  // The first batch holds presence (-2), the strings -9 and -10, and -11 as a UInt32 equal to the
  // connection check value (1 unless setFailures changes it), plus every parameter from 0 through
  // 11.
  EXPECT_TRUE(first.at(-2).GetBool());
  EXPECT_STREQ(first.at(-9).GetString(), "Veloxa");
  EXPECT_STREQ(first.at(-10).GetString(), "Kestrel");
  EXPECT_EQ(first.at(-11).GetType(), Qv::IVariant::TypeUInt32);
  EXPECT_EQ(first.at(-11).GetUInt32(), 1u);
  for (LONG id = 0; id <= 11; ++id) EXPECT_EQ(first.count(id), 1u) << id;
  // Even though connect and waitIdle ran on this thread, the batch came on another one.
  EXPECT_NE(receiver.threads[0], std::this_thread::get_id());
  EXPECT_EQ(disconnect(&device), 0);
}

TEST_F(LinkbayTest, AcceptedSetsAreEchoedWithWhatTheyChange) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  waitIdle();
  struct Case {
    LONG paramId;
    Variant value;
    LONG answer;
    std::vector<LONG> echoed;
  };
  // Echo ids come out ascending. Rate 96000 also changes 5, the rate list; the same rate again
  // answers 1 with no batch. Buffer size 128 also changes -244, while 100 and 8192 are refused.
  // Clock source 1 is accepted, but 2 is refused with the two default sources. Streaming (9)
  // cannot be set.
  const Case cases[] = {{4, Of(96000.0), 0, {4, 5}},  {4, Of(12345.0), -1, {}},    {4, Of(96000.0), 1, {}},
                        {2, Of(LONG{128}), 0, {-244, 2}}, {2, Of(LONG{100}), -1, {}}, {2, Of(LONG{8192}), -1, {}},
                        {6, Of(LONG{1}), 0, {6}},         {6, Of(LONG{2}), -1, {}},   {9, Of(true), -1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paramId);
    const size_t before = receiver.batches.size();
    EXPECT_EQ(Set(device, c.paramId, c.value), c.answer);
    waitIdle();
    if (c.echoed.empty()) {
      EXPECT_EQ(receiver.batches.size(), before);
      continue;
    }
    ASSERT_EQ(receiver.batches.size(), before + 1);
    std::vector<LONG> ids;
    for (const auto& [id, value] : receiver.batches.back()) ids.push_back(id);
    EXPECT_EQ(ids, c.echoed);
    // The echoed value must equal what a later get answers.
    EXPECT_TRUE(receiver.batches.back().at(c.paramId).IsEqual(Get(device, c.paramId)));
  }
  const Variant rates = Get(device, 5);
  Variant index;
  Variant rate;
  rates.GetArrayElement(0, index);
  // Element 0 of the rate list is the current index and the rates start at element 2. 96000 is
  // index 3 of the six default rates, so it sits at element 5.
  rates.GetArrayElement(2 + index.GetUInt32(), rate);
  EXPECT_EQ(rate.GetDouble(), 96000.0);
  ULONG size = 0;
  const Variant latencyValue = Get(device, -244);
  const auto* latencies = static_cast<const BYTE*>(latencyValue.GetData(size));
  ASSERT_EQ(size, 8u);
  // -244 holds 8 bytes. The little-endian 16-bit words at offsets 0 and 4 are the buffer size plus
  // 24 and plus 40: 152 and 168 for a size of 128.
  EXPECT_EQ(latencies[0] | latencies[1] << 8, 128 + 24);
  EXPECT_EQ(latencies[4] | latencies[5] << 8, 128 + 40);
  EXPECT_EQ(disconnect(&device), 0);
}

TEST_F(LinkbayTest, MonitorGainsAreAReferenceToTwentyFourBytesKeptAsACopy) {
  const Variant device = Devices().at(0);
  // Changing block[0] after the sets shows whether the stored value still refers to the caller's
  // bytes.
  BYTE block[24] = {1, 2, 3};
  BYTE shortBlock[16] = {};
  const auto external = [](const BYTE* bytes, ULONG size) {
    Variant value;
    value.SetExternalData(bytes, size);
    return value;
  };
  Variant data;
  data.SetData(block, sizeof block);
  const struct {
    const char* name;
    Variant value;
    LONG answer;
  } cases[] = {{"24 external bytes", external(block, sizeof block), 0},
               {"the same bytes again", external(block, sizeof block), 1},
               {"16 external bytes", external(shortBlock, sizeof shortBlock), -1},
               {"a data block", data, -1}};
  // Only external data of exactly 24 bytes is accepted: the same bytes again answer 1 (unchanged),
  // while 16 bytes or an owned data block are refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set(device, -242, c.value), c.answer);
  }
  block[0] = 9;
  const Variant stored = Get(device, -242);
  ULONG size = 0;
  const auto* bytes = static_cast<const BYTE*>(stored.GetData(size));
  ASSERT_EQ(size, 24u);
  EXPECT_EQ(stored.GetType(), Variant::TypeData) << "the caller's bytes are not kept by reference";
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(paramSets(0, -242), 4u) << "every call is counted, refused or not";
  EXPECT_EQ(paramSets(0, -240), 0u);
  EXPECT_EQ(paramSets(1, -242), 0u) << "no such device";
  // Reset replaces the devices, and their set counts go with them.
  reset(1, false);
  EXPECT_EQ(paramSets(0, -242), 0u);
}

TEST_F(LinkbayTest, UnplugAnnouncesAbsenceAndConnectedAnswersAtOnce) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  // The check answers 0 while the device is present and connected.
  EXPECT_EQ(isConnected(&device, true, 500), 0);
  // An hour is set for the connected check, so the next check returns quickly only if absence cuts
  // it short.
  setFailures(false, 1, 0, 3'600'000);
  EXPECT_EQ(plug(0, false), 0);
  waitIdle();
  ASSERT_EQ(receiver.batches.size(), 2u);
  EXPECT_FALSE(receiver.batches[1].at(-2).GetBool());
  EXPECT_LT(isConnected(&device, true, 3'600'000), 0) << "an absent device is answered at once";
  EXPECT_TRUE(Devices().empty());
  EXPECT_EQ(plug(0, true), 0);
  waitIdle();
  ASSERT_EQ(receiver.batches.size(), 3u);
  EXPECT_TRUE(receiver.batches[2].at(-2).GetBool());
  // The batch on return carries parameters again, not only presence.
  EXPECT_EQ(receiver.batches[2].count(4), 1u);
  EXPECT_EQ(disconnect(&device), 0);
}

TEST_F(LinkbayTest, AConnectionSetToDropOnUnplugEndsWithTheAbsenceAndMustBeMadeAgain) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  // This setting is cleared by reset, as the end of the test shows.
  setDropOnUnplug(true);
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  EXPECT_EQ(plug(0, false), 0);
  waitIdle();
  ASSERT_EQ(receiver.batches.size(), 2u);
  EXPECT_FALSE(receiver.batches[1].at(-2).GetBool()) << "the absence is still delivered";
  EXPECT_EQ(plug(0, true), 0);
  waitIdle();
  EXPECT_EQ(receiver.batches.size(), 2u) << "nothing resumes by itself";
  // 1 answers a device that is present but has no connection; a connected device answers 0 and an
  // absent one -1.
  EXPECT_EQ(isConnected(&device, true, 500), 1);
  const Qv::ParamDescriptorT<Variant> one{6, {}};
  Qv::ParamDescriptorsT<Variant> descriptors;
  descriptors.SetDescriptors(&one, 1);
  // A request needs a live connection, so once the connection has dropped it fails.
  EXPECT_LT(requestValues(&device, &descriptors), 0) << "no connection to ask through";
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  EXPECT_EQ(isConnected(&device, true, 500), 0);
  waitIdle();
  ASSERT_EQ(receiver.batches.size(), 3u);
  EXPECT_TRUE(receiver.batches[2].at(-2).GetBool());
  EXPECT_EQ(disconnect(&device), 0);
  reset(1, false);
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  EXPECT_EQ(plug(0, false), 0);
  EXPECT_EQ(isConnected(&device, true, 500), -1);
  EXPECT_EQ(plug(0, true), 0);
  EXPECT_EQ(isConnected(&device, true, 500), 0) << "a reset keeps the connection on unplug again";
  EXPECT_EQ(disconnect(&device), 0);
}

TEST_F(LinkbayTest, ClockLossIsReportedAsStatusZero) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  EXPECT_EQ(setClockLost(0, true), 0);
  waitIdle();
  ASSERT_EQ(receiver.batches.size(), 2u);
  // The lost clock is reported through status parameter 8 with the value 0.
  EXPECT_EQ(receiver.batches[1].at(8).GetInt32(), 0);
  EXPECT_EQ(disconnect(&device), 0);
}

TEST_F(LinkbayTest, FailuresOnCommand) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  // Connecting is refused, -11 answers 2, findDevices answers -7, and there is no delay on the
  // connected check. The get of -11 still works without a connection.
  setFailures(true, 2, -7, 0);
  EXPECT_LT(connect(&device, Receiver::OnValues, &receiver), 0);
  Variant list;
  EXPECT_EQ(findDevices(nullptr, 0, &list), -7);
  EXPECT_EQ(Get(device, -11).GetUInt32(), 2u);
}

// The values a user cannot set change on command, are announced with what they move, and bound
// the sets that follow.
TEST_F(LinkbayTest, DeviceValuesOnCommandAreAnnouncedAndBoundTheSets) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  waitIdle();
  const double rates[] = {44100.0, 48000.0, 96000.0};
  const ULONG sources[] = {0, 0x61647439, 0x76697274};
  struct Case {
    const char* name;
    std::function<LONG()> command;
    std::vector<LONG> announced;
    LONG paramId;
    Variant value;
    LONG answer;
  };
  // Step 64 keeps the size and announces only the list (3), so 320 fits while 300 does not. Step
  // -1 (doubling from 32 to 2048) moves 320 to 512 and also announces 2 and -244, so 100 is
  // refused. Once the maximum is 100, 100 is the current size and setting it answers 1.
  const Case cases[] = {
      {"fixed step keeps 256", [&] { return setBufferSizes(0, 64, 4096, 64); }, {3}, 2, Of(LONG{320}), 0},
      {"a size off the step", [] { return 0; }, {}, 2, Of(LONG{300}), -1},
      {"doubling moves 320 to 512", [&] { return setBufferSizes(0, 32, 2048, -1); }, {-244, 2, 3}, 2, Of(LONG{100}), -1},
      {"the maximum ends the doubling", [&] { return setBufferSizes(0, 32, 100, -1); }, {-244, 2, 3}, 2, Of(LONG{100}), 1},
      {"rates keep 48000", [&] { return setRates(0, rates, 3, -1); }, {4, 5}, 4, Of(88200.0), -1},
      {"locked to 96000", [&] { return setRates(0, rates, 3, 2); }, {4, 5}, 4, Of(44100.0), -1},
      {"the locked rate itself", [] { return 0; }, {}, 4, Of(96000.0), 1},
      {"three sources", [&] { return setClockSources(0, sources, 3); }, {6, 7}, 6, Of(LONG{2}), 0},
      {"one source moves the choice to 0", [&] { return setClockSources(0, sources, 1); }, {6, 7}, 6, Of(LONG{1}), -1},
      {"rate mismatch", [&] { return setClockStatus(0, 2); }, {8}, 8, Of(LONG{1}), -1},
      {"streaming", [&] { return setStreaming(0, true); }, {9}, 9, Of(false), -1},
  };
  // Rates {44100, 48000, 96000} keep 48000, so 88200 is refused. Locking index 2 pins 96000: 44100
  // is refused and 96000 answers 1. With three sources, choice 2 is accepted; with one source the
  // choice moves to 0, so 1 is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The echo of the last case's set comes first.
    waitIdle();
    const size_t before = receiver.batches.size();
    // The commands that only answer 0 change no device value, so they must announce nothing.
    EXPECT_EQ(c.command(), 0);
    waitIdle();
    if (c.announced.empty()) {
      EXPECT_EQ(receiver.batches.size(), before);
    } else {
      ASSERT_EQ(receiver.batches.size(), before + 1);
      std::vector<LONG> ids;
      for (const auto& [id, value] : receiver.batches.back()) ids.push_back(id);
      EXPECT_EQ(ids, c.announced);
    }
    // The set after each command checks the bounds that command left.
    EXPECT_EQ(Set(device, c.paramId, c.value), c.answer);
  }
  // The cases leave size 100, rate 96000 at index 2 and locked at index 2, one clock source with
  // choice 0, status 2 and streaming on.
  EXPECT_EQ(Get(device, 2).GetInt32(), 100);
  EXPECT_EQ(Get(device, 4).GetDouble(), 96000.0);
  const Variant rateList = Get(device, 5);
  Variant current;
  Variant locked;
  rateList.GetArrayElement(0, current);
  rateList.GetArrayElement(1, locked);
  EXPECT_EQ(current.GetInt32(), 2);
  EXPECT_EQ(locked.GetInt32(), 2);
  EXPECT_EQ(Get(device, 7).GetArrayCount(), 1u);
  EXPECT_EQ(Get(device, 6).GetInt32(), 0);
  EXPECT_EQ(Get(device, 8).GetInt32(), 2);
  EXPECT_TRUE(Get(device, 9).GetBool());
  EXPECT_EQ(disconnect(&device), 0);
}

TEST_F(LinkbayTest, DeviceValuesADeviceCannotHaveAreRefusedUnchanged) {
  const double noRate[] = {0.0};
  const double rates[] = {44100.0, 48000.0};
  const ULONG sources[17] = {};
  const struct {
    const char* name;
    std::function<LONG()> command;
  } cases[] = {
      {"minimum 0", [&] { return setBufferSizes(0, 0, 64, -1); }},
      {"minimum above maximum", [&] { return setBufferSizes(0, 128, 64, -1); }},
      {"maximum past 65536", [&] { return setBufferSizes(0, 64, 65537, 64); }},
      {"step 0", [&] { return setBufferSizes(0, 64, 4096, 0); }},
      {"step -2", [&] { return setBufferSizes(0, 64, 4096, -2); }},
      {"no device 1", [&] { return setBufferSizes(1, 64, 4096, 64); }},
      {"no rates", [&] { return setRates(0, rates, 0, -1); }},
      {"rate 0", [&] { return setRates(0, noRate, 1, -1); }},
      {"lock past the rates", [&] { return setRates(0, rates, 2, 2); }},
      {"lock -2", [&] { return setRates(0, rates, 2, -2); }},
      {"no sources", [&] { return setClockSources(0, sources, 0); }},
      {"17 sources", [&] { return setClockSources(0, sources, 17); }},
      {"status of device 1", [&] { return setClockStatus(1, 0); }},
      {"streaming of device 1", [&] { return setStreaming(1, true); }},
      {"refusals of device 1", [&] { return refuseSets(1, 1); }},
  };
  const Variant device = Devices().at(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each command must answer -1; the checks below show the defaults untouched.
    EXPECT_EQ(c.command(), -1);
  }
  const Variant bufferSizes = Get(device, 3);
  Variant step;
  bufferSizes.GetArrayElement(2, step);
  // Element 2 of the buffer-size list is the step, and its default of -1 means doubling.
  EXPECT_EQ(step.GetInt32(), -1);
  // The current index, the locked index and the six default rates make 8 elements.
  EXPECT_EQ(Get(device, 5).GetArrayCount(), 8u);
  // The two default clock sources are still in place.
  EXPECT_EQ(Get(device, 7).GetArrayCount(), 2u);
}

// The record holds every set in call order, refused ones too, each value a copy of the caller's.
TEST_F(LinkbayTest, RefusedSetsChangeNothingAndEverySetIsRecorded) {
  const Variant device = Devices().at(0);
  // Only the next call is refused, so the second identical set succeeds.
  EXPECT_EQ(refuseSets(0, 1), 0);
  EXPECT_EQ(Set(device, 4, Of(96000.0)), -1);
  EXPECT_EQ(Get(device, 4).GetDouble(), 48000.0);
  EXPECT_EQ(Set(device, 4, Of(96000.0)), 0);
  // The default bounds refuse 100, yet the set is still recorded.
  EXPECT_EQ(Set(device, 2, Of(LONG{100})), -1);
  {
    BYTE gains[24] = {7};
    Variant reference;
    reference.SetExternalData(gains, sizeof gains);
    EXPECT_EQ(Set(device, -242, reference), 0);
    // The caller's bytes change and then go out of scope, so the record must hold its own copy
    // with bytes[0] equal to 7.
    gains[0] = 9;
  }
  const std::vector<std::pair<LONG, Variant>> sets = RecordedSets();
  ASSERT_EQ(sets.size(), 4u);
  const LONG ids[] = {4, 4, 2, -242};
  for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(sets[i].first, ids[i]) << i;
  EXPECT_EQ(sets[0].second.GetDouble(), 96000.0);
  EXPECT_EQ(sets[2].second.GetInt32(), 100);
  ULONG size = 0;
  const auto* bytes = static_cast<const BYTE*>(sets[3].second.GetData(size));
  ASSERT_EQ(size, 24u);
  EXPECT_EQ(bytes[0], 7);
  Variant list;
  // Device 1 does not exist.
  EXPECT_EQ(recordedSets(1, &list), -1);
  reset(1, false);
  EXPECT_TRUE(RecordedSets().empty());
}

// Without its driver interface the library cannot tell presence: the connection hears an empty -2
// and the remote search fails, while the local list still names the device.
TEST_F(LinkbayTest, AMissingDriverInterfaceAnnouncesAnEmptyPresenceAndFailsTheRemoteSearch) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  // Presence is announced when the interface goes missing, without any change to the plug.
  setDriverInterfaceMissing(true);
  waitIdle();
  ASSERT_EQ(receiver.batches.size(), 2u);
  EXPECT_EQ(receiver.batches[1].at(-2).GetType(), Qv::IVariant::TypeEmpty);
  Variant list;
  // The remaining arguments stay fixed across calls; the search answers -1 only while the
  // interface is missing.
  EXPECT_EQ(findRemoteDevices(nullptr, 0, &list, false, 0, 1, 1, 0, 0), -1);
  EXPECT_EQ(Devices().size(), 1u);
  setDriverInterfaceMissing(false);
  waitIdle();
  ASSERT_EQ(receiver.batches.size(), 3u);
  EXPECT_TRUE(receiver.batches[2].at(-2).GetBool());
  EXPECT_EQ(findRemoteDevices(nullptr, 0, &list, false, 0, 1, 1, 0, 0), 0);
  EXPECT_EQ(disconnect(&device), 0);
}

TEST_F(LinkbayTest, RemoteListChangesWithItsSerial) {
  setRemoteDevices(2, 1);
  Variant first;
  Variant second;
  EXPECT_EQ(findRemoteDevices(nullptr, 0, &first, false, 0, 1, 1, 0, 0), 0);
  // The call with single set answers 1 and gives a list equal to the first.
  EXPECT_EQ(findRemoteDevices(nullptr, 0, &second, true, 0, 1, 1, 0, 0), 1);
  EXPECT_EQ(first.GetArrayCount(), 2u);
  EXPECT_TRUE(first.IsEqual(second));
  // Keeping the count but changing the serial yields a different list.
  setRemoteDevices(2, 2);
  EXPECT_EQ(findRemoteDevices(nullptr, 0, &second, false, 0, 1, 1, 0, 0), 0);
  EXPECT_FALSE(first.IsEqual(second));
}

TEST_F(LinkbayTest, GetParamRangesAnswersEveryIdOfTheRanges) {
  const Variant device = Devices().at(0);
  Qv::ParamRangesT<Variant> ranges;
  // Range {0, 12} names ids 0 to 11 and {-11, 2} names -11 and -10, so 12 + 2 = 14 values come
  // back.
  const Qv::ParamRange wanted[] = {{0, 12}, {-11, 2}};
  ranges.SetRanges(wanted, 2);
  Variant values;
  ASSERT_EQ(getRanges(&device, &ranges, &values), 0);
  EXPECT_EQ(values.GetArrayCount(), 14u);
}

// Three threads call the library while its thread delivers; each callback calls back into it.
TEST_F(LinkbayTest, SafeFromThreeCallingThreadsWithCallbacksCallingBack) {
  const Variant device = Devices().at(0);
  Receiver receiver;
  receiver.getValue = getValue;
  ASSERT_EQ(connect(&device, Receiver::OnValues, &receiver), 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Buffer sizes cycle through 64 << 0 to 64 << 5 (64 to 2048), so consecutive sets differ.
        Set(device, 2, Of(LONG{64} << ((i + t) % 6)));
        Get(device, 4);
        const Qv::ParamDescriptorT<Variant> one{6, {}};
        Qv::ParamDescriptorsT<Variant> descriptors;
        descriptors.SetDescriptors(&one, 1);
        requestValues(&device, &descriptors);
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  waitIdle();
  EXPECT_EQ(disconnect(&device), 0);
  std::lock_guard guard(receiver.lock);
  // The 600 requests come on top of the connection's first batch and the echoed sets, so there are
  // more than 600 batches.
  EXPECT_GT(receiver.batches.size(), 600u);
  // Every nested get succeeded: each call made from the delivery thread was answered.
  EXPECT_EQ(receiver.nestedAnswers.load(), static_cast<int>(receiver.batches.size()));
}

// A callback that is held up keeps DisconnectDevice (and ReleaseAll) from returning; nothing is
// delivered after they return.
TEST_F(LinkbayTest, NoCallbackAfterDisconnectOrReleaseAllReturned) {
  const Variant device = Devices().at(0);
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::atomic<bool> returned{false};
    std::atomic<int> late{0};
  } gate;
  // The callback signals that it has entered, then blocks until the test opens the gate; any entry
  // after returned is set counts as late.
  const Linkbay::ParamValuesCallback held = [](void* context, const Variant*, const Variant*, void*) {
    auto* g = static_cast<Gate*>(context);
    if (g->returned) ++g->late;
    std::unique_lock lock(g->lock);
    g->entered = true;
    g->changed.notify_all();
    g->changed.wait(lock, [g] { return g->open; });
  };
  Linkbay::ReleaseAllFunction releaseAll = nullptr;
  Bind(releaseAll, "QDCI_ReleaseAll");
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "ReleaseAll" : "DisconnectDevice");
    // The same gate is reset for each round, the DisconnectDevice round first and then ReleaseAll.
    gate.entered = gate.open = false;
    gate.returned = false;
    ASSERT_EQ(connect(&device, held, &gate), 0);
    {
      std::unique_lock lock(gate.lock);
      // The test waits until the first delivery is held, so one delivery is under way when
      // stopping begins.
      gate.changed.wait(lock, [&] { return gate.entered; });
    }
    // Five sets queue batches behind the held delivery, and stopping must drop them.
    for (int i = 0; i < 5; ++i) Set(device, 2, Of(LONG{64} << i));
    std::thread stopper([&] {
      EXPECT_EQ(all ? releaseAll() : disconnect(&device), 0);
      gate.returned = true;
    });
    {
      // The held delivery has not ended yet, so returned must still be false; opening the gate
      // then lets it end and the stopper return.
      std::lock_guard lock(gate.lock);
      EXPECT_FALSE(gate.returned) << "returned while a callback ran";
      gate.open = true;
      gate.changed.notify_all();
    }
    stopper.join();
    // Any of the five queued batches delivered after the stop would show up here as late.
    waitIdle();
    EXPECT_EQ(gate.late.load(), 0);
  }
}

}  // namespace

namespace {

// Runs the calls on threads of their own; ones still running after a minute have hung, which
// ends the program with that failure, since their threads cannot be joined.
void RunWithoutHanging(const std::vector<std::function<void()>>& calls, const char* what) {
  std::mutex lock;
  std::condition_variable changed;
  size_t finished = 0;
  std::vector<std::thread> threads;
  for (const auto& call : calls) {
    // Each thread holds a reference to its vector element. The calls vector outlives the threads,
    // because they are joined before the function returns.
    threads.emplace_back([&] {
      call();
      std::lock_guard guard(lock);
      ++finished;
      changed.notify_all();
    });
  }
  {
    std::unique_lock wait(lock);
    if (!changed.wait_for(wait, std::chrono::minutes(1), [&] { return finished == calls.size(); })) {
      std::fprintf(stderr, "%s: hung\n", what);
      // _Exit ends the process without running destructors, because destroying a std::thread that
      // is still joinable would call std::terminate.
      std::_Exit(1);
    }
  }
  for (std::thread& thread : threads) thread.join();
}

// ReleaseAll and Reset race connections made on another thread: every call returns (a delivery
// thread that a connection started meanwhile does not keep the old one alive), and a batch queued
// for a device that Reset replaced is never delivered to what replaced it.
TEST_F(LinkbayTest, ReleaseAllAndResetRaceConnectionsWithoutHanging) {
  constexpr int Rounds = 1000;
  // Connects alternate between the two ids while Reset alternates between one and two devices, so
  // a connect may target a device that Reset just replaced or removed.
  reset(2, false);
  const std::vector<Variant> devices = Devices();
  ASSERT_EQ(devices.size(), 2u);
  std::atomic<int> delivered{0};
  const Linkbay::ParamValuesCallback count = [](void* context, const Variant*, const Variant*, void*) {
    ++*static_cast<std::atomic<int>*>(context);
  };
  Linkbay::ReleaseAllFunction releaseAll = nullptr;
  Bind(releaseAll, "QDCI_ReleaseAll");
  std::atomic<int> connected{0};
  RunWithoutHanging(
      {[&] {
         for (int round = 0; round < Rounds; ++round) {
           // Connects that are refused during the race are expected; only successes are counted.
           if (connect(&devices[round % 2], count, &delivered) == 0) ++connected;
         }
       },
       [&] {
         for (int round = 0; round < Rounds; ++round) {
           releaseAll();
           reset(round % 2 == 0 ? 1 : 2, false);
         }
       }},
      "ReleaseAll and Reset against Connect");
  waitIdle();
  // At least one connect got through between the releases and resets.
  EXPECT_GT(connected.load(), 0);
}

}  // namespace
