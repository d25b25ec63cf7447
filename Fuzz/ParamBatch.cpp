// Value batches from the device-control library as the root module takes them: a record of the
// variant byte form, dispatched by id into the modules and the parameter cache, and each record's
// descriptor used as a cache path. Nothing may crash; a value the cache writes under a path reads
// back equal, and a write it refuses or finds unchanged leaves the slot as it was.
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

namespace {

void Ignore(void*, const Qv::LRootModule::ValueBatch&, LONG) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Qv::VariantBase batch;
  if (batch.Deserialize(data, static_cast<ULONG>(size)) != 0) return 0;
  const Qv::RCPtr<LParamCache> cache = new LParamCache;
  const Qv::RCPtr<Qv::LRootModule> root = Qv::LRootModule::Create(false);
  root->Initialize(&Ignore, nullptr, cache, nullptr, 0);
  const Qv::ParamValuesT<Qv::VariantFast> values(batch);
  root->ReceiveParamValues(values);
  for (ULONG i = 0; i < values.GetArrayCount(); ++i) {
    const Qv::VariantFast record = values.GetAt(i);
    const Qv::VariantFast value = record.GetAt(0);
    const Qv::ParamDescriptorEx key({4, record.GetAt(2)});
    Qv::VariantFast before;
    cache->GetValue(Qv::ParamDescriptorEx(4), before);
    const LONG written = cache->SetValue(key, value, false);
    Qv::VariantFast after;
    cache->GetValue(Qv::ParamDescriptorEx(4), after);
    if (written != 0) {
      FUZZ_CHECK(after.IsEqual(before), "a write answered %d but changed slot 4 (record %u)", static_cast<int>(written), i);
      continue;
    }
    Qv::VariantFast read;
    const LONG found = cache->GetValue(key, read);
    FUZZ_CHECK(found >= 0, "a path the cache wrote is refused on reading (record %u)", i);
    if (!key.GetAt(1).IsEmpty() && !value.IsEmpty()) {
      FUZZ_CHECK(found == 0 && read.IsEqual(value), "a value written under a path reads back otherwise (record %u)", i);
    }
  }
  return 0;
}
