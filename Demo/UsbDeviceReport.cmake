# The USB onBus program: what KestrelUsb's USB layer finds on a simulated or recorded device.
add_executable(KestrelUsbReport UsbDeviceReport.cpp)
target_link_libraries(KestrelUsbReport PRIVATE KestrelUsbLayerOnBus KestrelConfigurationView)
