// The standalone cases of the XML conformance suite (Tests/Data/xmltest) through the XML back end
// in both modes: every document that is not well-formed fails with Expat's text and line kept,
// every valid one loads.
#include "Device/QvFramework/ControlBase/Storage/XmlSkinStorageBackend.h"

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

class XmlConformanceSuite : public testing::TestWithParam<bool> {
 protected:
  // A back end in the mode of the test: string documents, or the skins document.
  QVRESULT Parse(Qv::XmlSkinStorageBackend& backend, const std::string& bytes) const {
    if (GetParam()) {
      // Loading a missing string document only sets the mode.
      backend.LoadStringTableDocument(u"C:\\Missing.xml");
    }
    // Length 0 would end a document at its first zero byte, which UTF-16 texts hold.
    return backend.Parse(bytes.empty() ? "" : bytes.data(), bytes.size());
  }
};

TEST_P(XmlConformanceSuite, DocumentsThatAreNotWellFormedFailWithExpatsTextAndLine) {
  const auto documents = Documents("not-wf/sa");
  ASSERT_EQ(documents.size(), 187u);
  for (const auto& path : documents) {
    SCOPED_TRACE(path.filename().string());
    Qv::XmlSkinStorageBackend backend(u"C:\\Xml");
    EXPECT_EQ(Parse(backend, Bytes(path)), E_FAIL);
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
    EXPECT_EQ(Parse(backend, Bytes(path)), S_OK) << backend.GetErrorText() << " at line " << backend.GetErrorLine();
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, XmlConformanceSuite, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Strings" : "Skins"; });

}  // namespace
}  // namespace QvTests
