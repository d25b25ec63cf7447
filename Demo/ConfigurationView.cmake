# The view of the streamer configurations the descriptor parser builds, for the demo programs and
# the tests that compare its text.
add_library(KestrelConfigurationView STATIC ConfigurationView.cpp)
target_link_libraries(KestrelConfigurationView PUBLIC KestrelUsb)
