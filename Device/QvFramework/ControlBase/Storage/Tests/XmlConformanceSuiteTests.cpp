// The standalone cases of the XML conformance suite (Tests/Data/xmltest) through the XML back end
// in both modes: every document that is not well-formed fails with Expat's text and line kept,
// every valid one loads.
#include "Device/QvFramework/ControlBase/Storage/XmlSkinStorageBackend.h"

#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace QvTests {
namespace {

std::vector<std::filesystem::path> Documents(const char* folder) {
  std::vector<std::filesystem::path> documents;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(XML_TEST_SUITE_FOLDER) / folder)) {
    if (entry.path().extension() == ".xml") documents.push_back(entry.path());
  }
  std::sort(documents.begin(), documents.end());
  return documents;
}

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Each document placed in a folder and read as a string document or as the skins document.
class XmlConformanceSuite : public Platform::Win32::Testing::FileSystemTest, public testing::WithParamInterface<bool> {
 protected:
  QVRESULT Read(Qv::XmlSkinStorageBackend& backend, const std::filesystem::path& path) const {
    WriteHostFile(u"C:\\Xml\\Document.xml", Bytes(path));
    if (GetParam()) return backend.LoadStringTableDocument(u"C:\\Xml\\Document.xml");
    return backend.Load(u"C:\\Xml\\Document.xml");
  }
};

TEST_P(XmlConformanceSuite, DocumentsThatAreNotWellFormedFailWithExpatsTextAndLine) {
  const auto documents = Documents("not-wf/sa");
  ASSERT_EQ(documents.size(), 187u);
  for (const auto& path : documents) {
    SCOPED_TRACE(path.filename().string());
    Qv::XmlSkinStorageBackend backend(u"C:\\Xml");
    EXPECT_EQ(Read(backend, path), E_FAIL);
    EXPECT_FALSE(backend.GetErrorText().empty());
    EXPECT_GE(backend.GetErrorLine(), 1u);
  }
}

TEST_P(XmlConformanceSuite, ValidStandaloneDocumentsLoad) {
  const auto documents = Documents("valid/sa");
  ASSERT_EQ(documents.size(), 120u);
  for (const auto& path : documents) {
    SCOPED_TRACE(path.filename().string());
    Qv::XmlSkinStorageBackend backend(u"C:\\Xml");
    EXPECT_EQ(Read(backend, path), S_OK) << backend.GetErrorText() << " at line " << backend.GetErrorLine();
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, XmlConformanceSuite, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Strings" : "Skins"; });

}  // namespace
}  // namespace QvTests
