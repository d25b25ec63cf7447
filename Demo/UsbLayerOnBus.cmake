# KestrelUsb's USB layer on a simulated device, for the USB onBus program and the fuzz target of
# the USB path; its tests check the text the program shows.
add_library(KestrelUsbLayerOnBus STATIC UsbLayerOnBus.cpp)
target_link_libraries(KestrelUsbLayerOnBus PUBLIC KestrelUsb)

kestrel_add_tests(KestrelUsbLayerOnBusTests LABEL streaming
  SOURCES Tests/UsbLayerOnBusTests.cpp
  LIBRARIES KestrelUsbLayerOnBus)
