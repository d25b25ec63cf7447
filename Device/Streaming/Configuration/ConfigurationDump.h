// The debug dump of the streamer configurations the descriptor side has built: a frame object
// whose life brackets the records' Dump calls with the opening and the closing line.
#pragma once

class ConfigurationDump {
 public:
  ConfigurationDump();
  ~ConfigurationDump();
  ConfigurationDump(const ConfigurationDump&) = delete;
  ConfigurationDump& operator=(const ConfigurationDump&) = delete;
};
