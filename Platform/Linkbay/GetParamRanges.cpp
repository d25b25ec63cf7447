// The one entry point the reduced build of the library leaves out.
#include "Platform/Linkbay/Exports.h"
#include "Platform/Linkbay/Simulation.h"

LINKBAY_EXPORT LONG QDCI_GetParamRanges(const Linkbay::Variant* id, const Linkbay::Variant* ranges,
                                        Linkbay::Variant* values) {
  return Linkbay::Guarded([&] {
    return id == nullptr || ranges == nullptr || values == nullptr
               ? -1
               : Linkbay::Simulation::Instance().GetRanges(*id, *ranges, *values);
  });
}
