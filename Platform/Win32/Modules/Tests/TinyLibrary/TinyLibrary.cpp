// A library for the module tests: one export, and a count of loads that tells whether the library
// stayed in memory between two loads.
extern "C" __attribute__((visibility("default"))) int TinyAnswer() { return 42; }

namespace {
int loads = 0;
}

extern "C" __attribute__((visibility("default"))) int TinyLoadCount() { return ++loads; }
