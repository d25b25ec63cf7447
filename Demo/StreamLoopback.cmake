# The loop-back run through the driver's audio path, for the demo and its test.
add_library(KestrelStreamLoopback STATIC StreamLoopback.cpp)
target_link_libraries(KestrelStreamLoopback PUBLIC KestrelUsb)

kestrel_add_tests(KestrelStreamLoopbackTests LABEL streaming
  SOURCES Tests/StreamLoopbackTests.cpp
  LIBRARIES KestrelStreamLoopback)
