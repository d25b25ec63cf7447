# The USB inspection program: what KestrelUsb's USB layer finds on a simulated or recorded device.
add_executable(KestrelUsbInspect UsbInspect.cpp)
target_link_libraries(KestrelUsbInspect PRIVATE KestrelUsb KestrelConfigurationView)
