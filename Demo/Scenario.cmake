# The scenario runner: a timeline of actions on virtual time in lock-step or on the real clock, with
# what each second saw.
add_library(KestrelScenario STATIC Scenario.cpp)
target_link_libraries(KestrelScenario PUBLIC PlatformKs PlatformUsb PlatformWin32)

kestrel_add_tests(KestrelScenarioTests LABEL streaming
  SOURCES Tests/ScenarioTests.cpp
  LIBRARIES KestrelScenario KestrelUsb)
