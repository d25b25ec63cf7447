// MFC's application object as far as its profile goes: values kept per section and entry in the
// current user's registry, under Software\<registry key>\<profile name>. The object publishes
// itself as AfxGetApp while it lives.
//
// Left out: the INI-file profile MFC uses before SetRegistryKey (writes fail until it is set),
// the message loop, documents and command-line parsing.
#pragma once

#include "Platform/Win32/Windows/Messages.h"

#include <memory>
#include <string>

class CWinApp {
 public:
  // The profile name is the application's name.
  explicit CWinApp(LPCWSTR appName);
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  virtual ~CWinApp();

  // Profile values live under Software\<key>\<profile name> from now on.
  void SetRegistryKey(LPCWSTR key) { m_registryKey = key; }
  // Stores the bytes as a binary value; FALSE without a registry key or when the registry refuses.
  BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes);
  // The stored bytes of a binary value; FALSE (and nothing) when there is none.
  BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, std::unique_ptr<BYTE[]>& data, UINT& bytes) const;

 private:
  std::u16string SectionKey(LPCWSTR section) const;

  std::u16string m_registryKey;
  std::u16string m_profileName;
};

// The application object; null when there is none.
CWinApp* AfxGetApp();
