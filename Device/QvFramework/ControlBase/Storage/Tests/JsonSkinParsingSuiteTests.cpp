// The parsing cases of JSONTestSuite (Tests/Data/JSONTestSuite) through the skin documents' parse
// and as the application descriptor of a store root: "y_" texts parse, "n_" texts are refused,
// and no text of the three kinds breaks either.
#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"

#include "Device/QvFramework/ControlBase/Storage/Tests/JsonSkinTestDocuments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace QvTests {
namespace {

struct ParsingCase {
  std::string name;
  std::string input;
};

// The cases of the package's data file: a module exporting one JSON array of {name, input}.
std::vector<ParsingCase> LoadCases() {
  std::ifstream file(JSON_TEST_SUITE_PARSING_FILE, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  const std::string::size_type start = text.find("export default");
  if (start == std::string::npos) return {};
  std::vector<ParsingCase> cases;
  for (const Json& record : Json::parse(text.substr(text.find('[', start)))) {
    cases.push_back({record.at("name").get<std::string>(), record.at("input").get<std::string>()});
  }
  return cases;
}

const std::vector<ParsingCase>& Cases() {
  static const std::vector<ParsingCase> cases = LoadCases();
  return cases;
}

bool Parses(const std::string& input) {
  try {
    Qv::JsonSkinFormat::Parse(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(JsonParsingSuite, AcceptedTextsParseAndRefusedOnesFail) {
  ASSERT_GT(Cases().size(), 300u);
  int accepted = 0;
  int refused = 0;
  for (const ParsingCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const bool parses = Parses(c.input);
    if (c.name.starts_with("y_")) {
      EXPECT_TRUE(parses);
      ++accepted;
    } else if (c.name.starts_with("n_")) {
      EXPECT_FALSE(parses);
      ++refused;
    }
  }
  EXPECT_EQ(accepted, 95);
  EXPECT_EQ(refused, 188);
}

class JsonParsingSuiteStoreTest : public JsonStoreTest {};

// An accepted text loads when it is an object (none of them holds a key the reader reads); every
// other text fails the load, and none may break it.
TEST_F(JsonParsingSuiteStoreTest, EveryTextAsApplicationDescriptorLoadsOnlyWhenItIsAnAcceptedObject) {
  for (const ParsingCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteHostFile(u"C:\\Store\\Application.dsc", c.input);
    backend_.SetRootFolder(Root);
    const QVRESULT result = backend_.LoadApplicationDescriptor(descriptor_, u"Application.dsc");
    if (c.name.starts_with("i_")) continue;
    const bool object = c.name.starts_with("y_") && Json::parse(c.input).is_object();
    EXPECT_EQ(result, object ? S_OK : E_FAIL);
  }
}

}  // namespace
}  // namespace QvTests
