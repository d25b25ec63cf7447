# What Windows would see of the driver's filters, read through the user-mode side of the stand-in;
# its tests check the text on the device context's fixture; and what a control client reads from the
# control filter, checked over the simulated Kestrel.
add_library(KestrelFilterView STATIC FilterView.cpp ControlFilterView.cpp)
target_link_libraries(KestrelFilterView PUBLIC PlatformKsUser)

kestrel_add_tests(KestrelFilterViewTests LABEL streaming
  SOURCES Tests/FilterViewTests.cpp Tests/ControlFilterViewTests.cpp
  LIBRARIES KestrelFilterView KestrelUsb)
if(TARGET KestrelFilterViewTests)
  target_compile_options(KestrelFilterViewTests PRIVATE -fno-rtti)
endif()
