# MIDI through the driver's MIDI filter, for the demo and its test.
add_library(KestrelMidiPhrase STATIC MidiPhrase.cpp)
target_link_libraries(KestrelMidiPhrase PUBLIC KestrelUsb PlatformKsUser)

kestrel_add_tests(KestrelMidiPhraseTests LABEL streaming
  SOURCES Tests/MidiPhraseTests.cpp
  LIBRARIES KestrelMidiPhrase)
