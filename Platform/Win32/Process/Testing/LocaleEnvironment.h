// Sets the locale variables that the language ids are read from (Locale.h) for one test, and puts
// the process's own back when it goes.
#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace Platform::Win32::Testing {

class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (size_t i = 0; i < Variables.size(); ++i) {
      if (const char* value = std::getenv(Variables[i])) m_saved[i] = value;
    }
  }
  LocaleEnvironment(const LocaleEnvironment&) = delete;
  LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;
  ~LocaleEnvironment() {
    for (size_t i = 0; i < Variables.size(); ++i) Set(Variables[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
  }

  // LC_ALL, LC_MESSAGES and LANG; null leaves a variable unset.
  void Set(const char* all, const char* messages, const char* lang) {
    Set("LC_ALL", all);
    Set("LC_MESSAGES", messages);
    Set("LANG", lang);
  }
  // Only LC_ALL set.
  void SetAll(const char* all) { Set(all, nullptr, nullptr); }

 private:
  static constexpr std::array<const char*, 3> Variables = {"LC_ALL", "LC_MESSAGES", "LANG"};

  static void Set(const char* variable, const char* value) {
    if (value == nullptr) {
      unsetenv(variable);
    } else {
      setenv(variable, value, 1);
    }
  }

  std::array<std::optional<std::string>, 3> m_saved;
};

}  // namespace Platform::Win32::Testing
