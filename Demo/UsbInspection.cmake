# KestrelUsb's USB layer on a simulated device, for the USB inspection program and the fuzz target of
# the USB path; its tests check the text the program shows.
add_library(KestrelUsbInspection STATIC UsbInspection.cpp)
target_link_libraries(KestrelUsbInspection PUBLIC KestrelUsb)

kestrel_add_tests(KestrelUsbInspectionTests LABEL streaming
  SOURCES Tests/UsbInspectionTests.cpp
  LIBRARIES KestrelUsbInspection)
