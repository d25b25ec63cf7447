# The scenario runner: a timeline of actions on virtual time in lock-step or on the real clock, with
# what each second saw.
add_library(KestrelScenario STATIC Scenario.cpp)
target_link_libraries(KestrelScenario PUBLIC PlatformKs PlatformUsb PlatformWin32 KestrelSimulatedMachine)

kestrel_add_tests(KestrelScenarioTests LABEL streaming
  SOURCES Tests/ScenarioTests.cpp
  LIBRARIES KestrelScenario KestrelUsb)

# The load scenario's clients, for its test, the benchmark and the demo.
add_library(KestrelLoadScenario STATIC LoadScenario.cpp)
target_link_libraries(KestrelLoadScenario PUBLIC KestrelScenario KestrelWaveClients KestrelMidiPhrase KestrelSimulatedMachine)

kestrel_add_tests(KestrelLoadScenarioTests LABEL asio
  REALTIME "LoadScenarioTest.SimulatedSecondsOnThreads*:LoadScenarioTest.*RealThreads*"
  SOURCES Tests/LoadScenarioTests.cpp
  LIBRARIES KestrelLoadScenario KestrelSimulatedMachine PlatformAsio)
if(KESTREL_TESTS)
  kestrel_asio_program(KestrelLoadScenarioTests)
endif()
