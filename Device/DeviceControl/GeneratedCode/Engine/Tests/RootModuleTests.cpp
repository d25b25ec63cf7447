/*
 * Tests the root module against a fake communication layer and a real parameter cache. Each
 * fixture test builds a CountingRoot through Make, which initialises it with Record as the owner's
 * callback. It then drives the root by delivered batches, SetParamValue, GetParamValue or Connect,
 * and checks the reported changes, the cache and the calls the layer saw. Record keeps only the
 * first entry of each reported batch together with the origin and the batch's count, so the tests
 * can also check that reports carry one parameter at a time. The last test runs deliveries and
 * loop-backs on two threads against a root of its own.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Tests/FakeDeviceCommunication.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Tests/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace EngineTests;
using Qv::VariantFast;

// One report as Record saw it: the first entry's id and value, the origin passed with the batch,
// and how many entries the batch held.
struct Change {
  LONG id;
  VariantFast value;
  LONG origin;
  ULONG batchSize;
};

// A root module that counts OnDeviceAttached.
class CountingRoot : public Qv::LRootModule {
 public:
  // CreateModules runs in the constructor, so the child modules exist before Make calls
  // Initialize.
  explicit CountingRoot(bool offline) : LRootModule(offline) { CreateModules(); }
  // Counts, then defers to the base, so attaching still does whatever the base does.
  void OnDeviceAttached() override {
    ++attached;
    LRootModule::OnDeviceAttached();
  }
  int attached = 0;
};

// A batch is an array of records; each record the tests build is an array of a value, an id and a
// path, in that order.
VariantFast Batch(std::initializer_list<VariantFast> records) { return ArrayOf(records); }

class RootModuleTest : public testing::Test {
 protected:
  void Make(bool offline) {
    root = new CountingRoot(offline);
    // Initialize gets Record and the fixture as the owner's callback and its context, the
    // fixture's cache and layer, and 0, and must answer 0.
    ASSERT_EQ(root->Initialize(&Record, this, cache, layer, 0), 0);
  }
  void Receive(const VariantFast& batch) {
    // Hands the batch to the root the way a delivery from the layer would, seen through its
    // IVariant base.
    root->ReceiveParamValues(Qv::ParamValuesT<VariantFast>(static_cast<const Qv::IVariant&>(batch)));
  }
  std::vector<LONG> Ids() {
    std::vector<LONG> ids;
    for (const Change& change : changes) ids.push_back(change.id);
    return ids;
  }
  VariantFast Cached(LONG id) {
    VariantFast value;
    // Reads the cache directly rather than through the root, so tests see what was stored; an id
    // holding nothing gives an empty value, as Cached(0) shows.
    cache->GetValue(Qv::ParamDescriptorEx(id), value);
    return value;
  }

  // The owner's callback: context is the fixture given to Initialize; batchSize lets tests prove
  // each report held a single record.
  static void Record(void* context, const Qv::LRootModule::ValueBatch& batch, LONG origin) {
    auto* test = static_cast<RootModuleTest*>(context);
    const Qv::ParamValueT<VariantFast>& entry = batch.GetAt(0);
    test->changes.push_back({entry.paramId, entry.value, origin, batch.GetCount()});
  }

  Qv::RCPtr<FakeDeviceCommunication> layer = new FakeDeviceCommunication;
  Qv::RCPtr<LParamCache> cache = new LParamCache;
  Qv::RCPtr<CountingRoot> root;
  std::vector<Change> changes;
};

TEST_F(RootModuleTest, InitializeSeedsTheDefaultsWithoutReportingAndTakesTheLayersDelivery) {
  // After Initialize the cache holds the defaults (id 4 at 44100, id 2 at 256), yet Record has
  // seen nothing, and the root is the layer's receiver with delivery started.
  Make(false);
  EXPECT_EQ(Cached(4).GetDouble(), 44100.0);
  EXPECT_EQ(Cached(2).GetInt32(), 256);
  EXPECT_TRUE(Cached(0).IsEmpty());
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(layer->GetReceiver(), static_cast<DeviceCommunicationReceiver*>(root.Get()));
  EXPECT_TRUE(layer->IsReceiving());
}

TEST_F(RootModuleTest, ABatchIsDispatchedByIdAndOnlyChangesOfCachedValuesAreReported) {
  Make(false);
  // Three records: -2 with true, 4 with 48000 and -241 with 5. The second identical delivery
  // reports -2 and -241 again but not 4, whose cached value no longer changes, and attaching runs
  // again.
  const VariantFast batch = Batch({ArrayOf({Bool(true), Int(-2), VariantFast()}),
                                   ArrayOf({Double(48000.0), Int(4), VariantFast()}),
                                   ArrayOf({Int(5), Int(-241), VariantFast()})});
  Receive(batch);
  EXPECT_EQ(root->attached, 1);
  EXPECT_EQ(Ids(), (std::vector<LONG>{-2, 4, -241}));
  for (const Change& change : changes) {
    EXPECT_EQ(change.origin, 0);
    EXPECT_EQ(change.batchSize, 1u);
  }
  EXPECT_EQ(changes[1].value.GetDouble(), 48000.0);
  EXPECT_EQ(Cached(4).GetDouble(), 48000.0);
  EXPECT_TRUE(layer->sent.empty()) << "a value from the device went back to it";
  changes.clear();
  Receive(batch);
  EXPECT_EQ(Ids(), (std::vector<LONG>{-2, -241}));
  EXPECT_EQ(root->attached, 2);
}

TEST_F(RootModuleTest, AnAbsentDeviceIsReportedWithoutAttaching) {
  Make(false);
  // -2 with false is still reported, but OnDeviceAttached is never called.
  Receive(Batch({ArrayOf({Bool(false), Int(-2), VariantFast()})}));
  EXPECT_EQ(root->attached, 0);
  EXPECT_EQ(Ids(), (std::vector<LONG>{-2}));
}

TEST_F(RootModuleTest, OnlineSetsOfIdsNoModuleOwnsFail) {
  Make(false);
  // Online, each of 12, -3 and -100 answers E_FAIL; -3 can be read from the layer but no module
  // takes a set of it.
  for (LONG id : {12, -3, -100}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(root->SetParamValue({id, {}}, Int(1)), E_FAIL);
  }
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(layer->sent.empty());
}

TEST_F(RootModuleTest, AnOnlineSetIsCachedReportedAndSent) {
  Make(false);
  // Online, a set of id 4 updates the cache, is reported once and sends exactly one value to the
  // layer, the value being the second member of sent's entry.
  EXPECT_EQ(root->SetParamValue({4, {}}, Double(96000.0)), 0);
  EXPECT_EQ(Cached(4).GetDouble(), 96000.0);
  EXPECT_EQ(Ids(), (std::vector<LONG>{4}));
  ASSERT_EQ(layer->sent.size(), 1u);
  EXPECT_EQ(layer->sent[0].second.GetDouble(), 96000.0);
}

// The model must not keep what the device does not have: the value it replaced comes back and is
// reported again.
TEST_F(RootModuleTest, ASetTheLayerRefusesPutsThePreviousValueBackAndReportsIt) {
  Make(false);
  ASSERT_EQ(root->SetParamValue({4, {}}, Double(96000.0)), 0);
  changes.clear();
  // From here the fake layer refuses sets: the refused 12345 is reported first, then the 96000 put
  // back, and the cache ends at 96000.
  layer->setAnswer = -1;
  EXPECT_EQ(root->SetParamValue({4, {}}, Double(12345.0)), -1) << "the device's answer is the answer";
  EXPECT_EQ(Cached(4).GetDouble(), 96000.0);
  ASSERT_EQ(Ids(), (std::vector<LONG>{4, 4}));
  EXPECT_EQ(changes[0].value.GetDouble(), 12345.0);
  EXPECT_EQ(changes[1].value.GetDouble(), 96000.0);
  changes.clear();
  // The same 96000 still answers the layer's -1, but the value equals the cache, so nothing is
  // reported.
  EXPECT_EQ(root->SetParamValue({4, {}}, Double(96000.0)), -1);
  EXPECT_TRUE(changes.empty()) << "an unchanged value has nothing to put back";
  EXPECT_EQ(Cached(4).GetDouble(), 96000.0);
}

TEST_F(RootModuleTest, OfflineTheCacheAloneIsWrittenAndRead) {
  // Offline, setting the default 44100 again answers 1 and reports nothing; 48000 answers 0, is
  // reported with origin 0, and reads back through GetParamValue, with nothing sent to the layer.
  Make(true);
  EXPECT_EQ(root->SetParamValue({4, {}}, Double(44100.0)), 1);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(root->SetParamValue({4, {}}, Double(48000.0)), 0);
  ASSERT_EQ(Ids(), (std::vector<LONG>{4}));
  EXPECT_EQ(changes[0].origin, 0);
  VariantFast value;
  EXPECT_EQ(root->GetParamValue({4, {}}, value), 0);
  EXPECT_EQ(value.GetDouble(), 48000.0);
  EXPECT_TRUE(layer->sent.empty());
}

TEST_F(RootModuleTest, ARefusedCacheWriteAnswersMinusOneAndReportsNothing) {
  Make(true);
  // A path of 1 and an empty value is one the cache refuses for id 4, so both setters answer -1,
  // as SetCachedParamValue does for id 12, and id 4 keeps 44100.
  const VariantFast refused = ArrayOf({Int(1), VariantFast()});
  EXPECT_EQ(root->SetParamValue({4, refused}, Int(3)), -1);
  EXPECT_TRUE(changes.empty()) << "a change was reported that the cache never took";
  EXPECT_EQ(root->SetCachedParamValue({4, refused}, Int(3)), -1);
  EXPECT_EQ(root->SetCachedParamValue({12, {}}, Int(3)), -1);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(Cached(4).GetDouble(), 44100.0);
}

TEST_F(RootModuleTest, MinusFourIsLoopedBackBeforeSetParamValueReturns) {
  for (bool offline : {false, true}) {
    SCOPED_TRACE(offline);
    // changes is cleared before each Make so the first pass's report is not counted in the second;
    // -4 comes back as an array of the number and true both online and offline.
    changes.clear();
    Make(offline);
    EXPECT_EQ(root->SetParamValue({-4, {}}, Int(7)), 0);
    ASSERT_EQ(Ids(), (std::vector<LONG>{-4}));
    VariantFast number;
    VariantFast flag;
    changes[0].value.GetArrayElement(0, number);
    changes[0].value.GetArrayElement(1, flag);
    EXPECT_EQ(number.GetInt64(), 7);
    EXPECT_TRUE(flag.GetBool());
  }
}

TEST_F(RootModuleTest, NegativeIdsAreReadFromTheLayer) {
  Make(false);
  VariantFast value;
  // -3 answers 77 from the layer; -50 fails and leaves the value empty; positive 12 fails as well.
  EXPECT_EQ(root->GetParamValue({-3, {}}, value), 0);
  EXPECT_EQ(value.GetUInt32(), 77u);
  EXPECT_EQ(root->GetParamValue({-50, {}}, value), E_FAIL);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(root->GetParamValue({12, {}}, value), E_FAIL);
}

TEST_F(RootModuleTest, ConnectGoesOnlineOnlyWhenMinusElevenIsOne) {
  Make(false);
  // Each case sets the layer's answer to connect and its value for -11, then checks Connect's
  // result, whether the root stays offline and the layer's calls in order. Every Connect first
  // disconnects; only a connect answering 0 with -11 at 1 goes on to ranges and request -8 and
  // leaves the root online.
  const struct {
    const char* name;
    LONG connectAnswer;
    ULONG minus11;
    LONG expected;
    bool offline;
    std::vector<std::string> calls;
  } cases[] = {{"refused", -1, 1, -1, true, {"disconnect", "connect"}},
               // A connection the model cannot use is let go at once.
               {"not ready", 0, 2, E_INVALIDARG, true, {"disconnect", "connect", "disconnect"}},
               {"ready", 0, 1, 0, false, {"disconnect", "connect", "ranges 1", "request -8"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layer->ClearCalls();
    layer->connectAnswer = c.connectAnswer;
    layer->rootValues[-11].Set(c.minus11);
    EXPECT_EQ(root->Connect(DeviceId(1)), c.expected);
    EXPECT_EQ(root->IsOffline(), c.offline);
    EXPECT_EQ(layer->Calls(), c.calls);
  }
}

TEST_F(RootModuleTest, BadBatchesReachTheOwnerAsRootParametersAndLeaveTheCacheAlone) {
  Make(false);
  const VariantFast refusedPath = ArrayOf({Int(1), VariantFast()});
  VariantFast text;
  text.Set("4");
  VariantFast wide;
  // 0x100000004 has 4 in its low 32 bits, so a truncating read would land on id 4.
  wide.Set(LONGLONG{0x100000004});
  // Of the nine records, only four are reported: the malformed record and the two-element record
  // under -1 with an empty value, and ids 100 and -1000 under their own ids. The refused path and
  // the text, NaN, fractional and wide ids report nothing, and the cache checks for ids 4 and 0
  // confirm nothing was stored.
  Receive(Batch({Int(3),                                                   // not a record
                 ArrayOf({Int(1), Int(4)}),                                // two elements
                 ArrayOf({Int(1), Int(100), VariantFast()}),               // beyond the device's ids
                 ArrayOf({Int(1), Int(-1000), VariantFast()}),             // below the driver's
                 ArrayOf({Int(1), Int(4), refusedPath}),                   // a path the cache refuses
                 ArrayOf({Double(96000.0), text, VariantFast()}),          // a text id, read as 4
                 ArrayOf({Int(7), Double(std::nan("")), VariantFast()}),   // a NaN id, read as 0
                 ArrayOf({Int(1), Double(2.6), VariantFast()}),            // a fraction, read as 3
                 ArrayOf({Double(96000.0), wide, VariantFast()})}));       // beyond 32 bits, read as 4
  EXPECT_EQ(Ids(), (std::vector<LONG>{-1, -1, 100, -1000})) << "ids that are no integers name no parameter";
  EXPECT_TRUE(changes[0].value.IsEmpty());
  EXPECT_EQ(Cached(4).GetDouble(), 44100.0);
  EXPECT_TRUE(Cached(0).IsEmpty());
}

TEST_F(RootModuleTest, GoingAwayStopsAndDetachesTheLayer) {
  Make(false);
  layer->ClearCalls();
  // Releasing root here ends it: the layer sees one disconnect, stops receiving and is left with
  // no receiver.
  root = nullptr;
  EXPECT_FALSE(layer->IsReceiving());
  EXPECT_EQ(layer->GetReceiver(), nullptr);
  EXPECT_EQ(layer->Calls(), (std::vector<std::string>{"disconnect"}));
}

// The root lock: deliveries on one thread and loop-backs on another share the batch handed to the
// owner; every report the owner sees is whole.
TEST(RootModuleThreads, DeliveriesAndLocalValuesOnTwoThreadsReportWholeRecords) {
  // Check calls a report torn when a -4 value is not an array or another id's value is not an
  // Int32; a batch overwritten while it is being reported would show up as one of these.
  struct Owner {
    std::atomic<int> torn{0};
    std::atomic<int> reports{0};
    static void Check(void* context, const Qv::LRootModule::ValueBatch& batch, LONG) {
      auto* owner = static_cast<Owner*>(context);
      const Qv::ParamValueT<VariantFast> entry = batch.GetAt(0);
      const bool whole = entry.paramId == -4 ? entry.value.IsArray() : entry.value.GetType() == Qv::IVariant::TypeInt32;
      if (!whole) ++owner->torn;
      ++owner->reports;
    }
  } owner;
  const Qv::RCPtr<FakeDeviceCommunication> layer = new FakeDeviceCommunication;
  const Qv::RCPtr<Qv::LRootModule> root = Qv::LRootModule::Create(false);
  // Deliveries of -20 on one thread race loop-backs of -4 on this one.
  root->Initialize(&Owner::Check, &owner, new LParamCache, layer, 0);
  constexpr int Rounds = 2000;
  std::thread delivery([&] {
    for (int i = 0; i < Rounds; ++i) {
      const VariantFast batch = Batch({ArrayOf({Int(i), Int(-20), VariantFast()})});
      root->ReceiveParamValues(Qv::ParamValuesT<VariantFast>(static_cast<const Qv::IVariant&>(batch)));
    }
  });
  for (int i = 0; i < Rounds; ++i) root->SetParamValue({-4, {}}, Int(i));
  delivery.join();
  // Each of the 2000 deliveries and 2000 sets of -4 reports exactly once, 4000 in all.
  EXPECT_EQ(owner.reports.load(), 2 * Rounds);
  EXPECT_EQ(owner.torn.load(), 0);
}

}  // namespace
