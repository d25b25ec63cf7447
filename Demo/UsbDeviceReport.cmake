# The USB onBus program: what KestrelUsb's USB layer finds on a simulated or recorded device, and the
# filters the started driver publishes on it.
add_executable(KestrelUsbReport UsbDeviceReport.cpp)
target_link_libraries(KestrelUsbReport PRIVATE KestrelUsbLayerOnBus KestrelConfigurationView KestrelFilterView)
