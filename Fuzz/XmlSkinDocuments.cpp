// XML skin documents from skin folders: the input is placed as a document of a folder and read by
// the XML back end as a string document and as a skins document. Each read answers 0 or E_FAIL, a
// failure keeps its reason, a string document loads exactly when Expat finds it well-formed, and
// every application skin read has its skin.
#include "Device/QvFramework/ControlBase/Storage/XmlSkinStorageBackend.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/ScratchFolder.h"
#include "Platform/Win32/Files/Paths.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char16_t* const Document = u"C:\\Xml\\Document.xml";
std::filesystem::path hostFile;

bool IsWellFormed(const uint8_t* data, size_t size) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool wellFormed =
      XML_Parse(parser, reinterpret_cast<const char*>(data), static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return wellFormed;
}

void CheckResult(const char* mode, QVRESULT result, const Qv::XmlSkinStorageBackend& backend) {
  FUZZ_CHECK(result == S_OK || result == E_FAIL, "the %s read answers 0x%08x", mode, static_cast<unsigned>(result));
  FUZZ_CHECK(result == S_OK || !backend.GetErrorText().empty(), "the %s read failed without a reason", mode);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Platform::Win32::SetFileSystemRoot(Fuzz::MakeScratchFolder("xml-skins").string());
  std::string host;
  Platform::Win32::ToHostPath(Document, host);
  hostFile = host;
  std::filesystem::create_directories(hostFile.parent_path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(hostFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

  Qv::XmlSkinStorageBackend strings(u"C:\\Xml");
  const QVRESULT stringResult = strings.LoadStringTableDocument(Document);
  CheckResult("string", stringResult, strings);
  FUZZ_CHECK((stringResult == S_OK) == IsWellFormed(data, size), "a string document %s though Expat %s it",
             stringResult == S_OK ? "loads" : "fails", IsWellFormed(data, size) ? "accepts" : "refuses");
  strings.GetStringTables();

  Qv::XmlSkinStorageBackend skins(u"C:\\Xml");
  const QVRESULT skinResult = skins.Load(Document);
  CheckResult("skins", skinResult, skins);
  for (ULONG index = 0; index < skins.GetSkins().GetCount(); ++index) {
    FUZZ_CHECK(skins.GetSkins().GetAt(index)->GetSkin(), "application skin %u has no skin", index);
  }
  return 0;
}
