# The user-mode clients of the wave filters (a recorder and a player of WAV files), for the demo
# and their tests.
add_library(KestrelWaveClients STATIC WaveClients.cpp)
target_link_libraries(KestrelWaveClients PUBLIC PlatformKsUser)

kestrel_add_tests(KestrelWaveClientsTests LABEL streaming
  SOURCES Tests/WaveClientsTests.cpp
  LIBRARIES KestrelWaveClients KestrelUsb PlatformUsb)
