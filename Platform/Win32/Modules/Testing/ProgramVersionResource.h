// A version block made the program's version resource for as long as the object lives, for tests
// of code that reads the program's version information. The program must have none compiled in:
// FindResourceW would find that one first.
#pragma once

#include <utility>
#include <vector>

#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Modules/VersionBlock.h"
#include "Platform/Win32/Modules/VersionInfo.h"

namespace Platform::Win32::Testing {

class ProgramVersionResource {
 public:
  explicit ProgramVersionResource(std::vector<BYTE> block) : m_block(std::move(block)) {
    m_entry.typeId = 16;  // RT_VERSION
    m_entry.nameId = VS_VERSION_INFO;
    m_entry.data = m_block.data();
    m_entry.size = static_cast<DWORD>(m_block.size());
    RegisterResources(&Anchor, &m_entry, 1);
  }
  explicit ProgramVersionResource(const std::vector<VersionTranslation>& translations)
      : ProgramVersionResource(BuildVersionBlock(translations)) {}
  ProgramVersionResource(const ProgramVersionResource&) = delete;
  ProgramVersionResource& operator=(const ProgramVersionResource&) = delete;
  ~ProgramVersionResource() { UnregisterResources(&m_entry); }

 private:
  // An address inside the program, which files the entry under the program's module.
  static inline const char Anchor = 0;

  std::vector<BYTE> m_block;
  // Numbers for type and name: no texts.
  ResourceEntry m_entry{};
};

}  // namespace Platform::Win32::Testing
