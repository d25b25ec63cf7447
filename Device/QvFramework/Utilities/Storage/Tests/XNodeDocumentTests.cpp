// Documents: the writer's exact bytes, the reader on documents of other tools and on hostile
// input, files, and Python's plistlib as an independent reader and writer.
#include "Device/QvFramework/Utilities/Storage/XNode.h"

#include "Device/QvFramework/Utilities/Storage/Tests/SettingsDocuments.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace {

using Qv::Testing::SettingsDocument;
using Qv::Testing::WithWindowsLineEnds;

// The prolog that WriteDocument puts before the root, compared byte for byte in the tests below.
constexpr char Header[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// A one-key dict used as the starting document in several tests. Parsing it gives a tree with a
// single string child.
constexpr char Template[] = "<dict><key>Application</key><string>Kestrel Panel</string></dict>";

// Parse answers an owned tree, or null on failure, and the unique_ptr frees it at the end of the
// test. When errorNode is given, it receives the error text.
std::unique_ptr<XNode> Parse(const std::string& text, XNode* errorNode = nullptr) {
  return std::unique_ptr<XNode>(XNode::Parse(text.c_str(), static_cast<int>(text.size()), "test", errorNode));
}

// Writes into an in-memory sink, expects status 0 and answers the collected text.
std::string Written(const XNode& node, int flags) {
  XNode::OutputString sink;
  EXPECT_EQ(node.Write(sink, flags), 0);
  return sink.text;
}

// The value dump of Tests/PlistDump.py, made from a tree.
std::string Encode(const char* text, size_t length) {
  // Printable ASCII other than '%' stays as it is. Every other byte becomes %XX in upper-case hex,
  // so a space is %20 and a line feed is %0A.
  std::string encoded;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x21 && byte <= 0x7E && byte != '%') {
      encoded += static_cast<char>(byte);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      encoded += hex;
    }
  }
  return encoded;
}

// One line per node: the path, the type name and the value. Dict children extend the path with "/"
// and their encoded name, and array items with "#" and their index, so a tree can be compared line
// by line with the helper's output.
void Dump(const XNode* node, const std::string& path, std::string& out) {
  char number[64];
  switch (node->GetType()) {
    case XNode::TypeDict:
    case XNode::TypeArray: {
      const bool dict = node->GetType() == XNode::TypeDict;
      out += path + (dict ? "\tdict\t" : "\tarray\t") + std::to_string(node->CountChildren(true)) + "\n";
      for (int i = 0; i < node->CountChildren(true); ++i) {
        const XNode* child = node->GetChild(static_cast<unsigned>(i));
        Dump(child, dict ? path + "/" + Encode(child->GetName(), static_cast<size_t>(child->GetNameLength()))
                         : path + "#" + std::to_string(i),
             out);
      }
      return;
    }
    case XNode::TypeString:
      out += path + "\tstring\t" + Encode(node->GetText(), static_cast<size_t>(node->GetTextLength())) + "\n";
      return;
    // Whitespace inside data is dropped, so base64 split over several lines compares equal to the
    // unbroken form.
    case XNode::TypeData: {
      std::string compact;
      for (const char* c = node->GetText(); *c != '\0'; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') compact += *c;
      }
      out += path + "\tdata\t" + compact + "\n";
      return;
    }
    case XNode::TypeInteger:
      out += path + "\tinteger\t" + std::to_string(node->GetInteger()) + "\n";
      return;
    case XNode::TypeReal:
      // Reals are printed with six decimals, so 2.25 reads 2.250000 and 0.1 reads 0.100000.
      std::snprintf(number, sizeof number, "%.6f", static_cast<double>(node->GetReal()));
      out += path + "\treal\t" + number + "\n";
      return;
    case XNode::TypeBool:
      out += path + "\tbool\t" + (node->GetBool() ? "true" : "false") + "\n";
      return;
    // TypeNone and any other type print only the path and the word none.
    default:
      out += path + "\tnone\t\n";
      return;
  }
}

std::string Dump(const XNode& root) {
  std::string out;
  Dump(&root, "", out);
  return out;
}

// Runs the plistlib helper; fails the test when it does not run or does not succeed.
std::string RunPlistTool(const std::string& mode, const std::string& hostPath) {
  // The interpreter and script paths come from build definitions. Each path is put in single
  // quotes so that spaces stay inside one argument, and stderr is merged into the output so a
  // failure shows the helper's message.
  const std::string command =
      std::string("'") + PYTHON3_EXECUTABLE + "' '" + PLIST_DUMP_SCRIPT + "' " + mode + " '" + hostPath + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start: " << command;
    return {};
  }
  std::string output;
  char buffer[4096];
  // Reads until fread answers 0. The status from pclose is a wait status, decoded with WIFEXITED
  // and WEXITSTATUS.
  for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, read);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
  return output;
}

// FindCreate builds the missing "1_0_0" dict and its integer child, and the whole document must
// then equal SettingsDocument.
TEST(XNodeWriterTest, SettingsDocumentHasTheExactBytes) {
  auto root = Parse(Template);
  ASSERT_NE(root, nullptr);
  root->Find("1_0_0.CurrentSkinIndex", XNode::FindCreate)->SetInteger(2);
  EXPECT_EQ(Written(*root, XNode::WriteDocument), SettingsDocument);
}

// Parsing marks no node dirty. The template has no prolog, so the expected text adds Header before
// the dict and the closing plist tag after it.
TEST(XNodeWriterTest, ParsedTemplateIsCleanAndWritesWithoutTheVersionLines) {
  auto root = Parse(Template);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetType(), XNode::TypeDict);
  EXPECT_EQ(root->CountChildren(true), 1);
  const XNode* application = root->Find("Application", 0);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(application->GetType(), XNode::TypeString);
  EXPECT_STREQ(application->GetText(), "Kestrel Panel");
  EXPECT_FALSE(root->IsDirty());
  EXPECT_FALSE(application->IsDirty());
  EXPECT_EQ(Written(*root, XNode::WriteDocument),
            std::string(Header) + "<dict>\n\t<key>Application</key><string>Kestrel Panel</string>\n</dict>\n</plist>\n");
}

// Each child is created with its type and gets its text through AppendText, and the writer renders
// it by type. A real 1.5 is written as 1.500000, bools become empty elements, an empty dict or
// array becomes <dict/> or <array/>, and key names are escaped.
TEST(XNodeWriterTest, EachTypeHasItsElementLine) {
  struct Case {
    const char* name;
    int type;
    const char* text;  // given through AppendText
    const char* line;  // the child's line inside the root dict
  };
  const Case cases[] = {
      {"S", XNode::TypeString, "value", "\t<key>S</key><string>value</string>\n"},
      {"S", XNode::TypeString, "", "\t<key>S</key><string></string>\n"},
      {"T", XNode::TypeBool, "true", "\t<key>T</key><true/>\n"},
      {"F", XNode::TypeBool, "false", "\t<key>F</key><false/>\n"},
      {"I", XNode::TypeInteger, "-5", "\t<key>I</key><integer>-5</integer>\n"},
      {"R", XNode::TypeReal, "1.5", "\t<key>R</key><real>1.500000</real>\n"},
      {"D", XNode::TypeData, "AAEC", "\t<key>D</key><data>AAEC</data>\n"},
      {"N", XNode::TypeNone, "", "\t"},  // a key without value: its indentation alone
      {"E", XNode::TypeDict, "", "\t<key>E</key><dict/>\n"},
      {"A", XNode::TypeArray, "", "\t<key>A</key><array/>\n"},
      {"a&b<c>", XNode::TypeInteger, "1", "\t<key>a&amp;b&lt;c&gt;</key><integer>1</integer>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    XNode root(nullptr, XNode::TypeDict);
    auto* child = new XNode(&root, c.type);
    child->SetName(c.name, 0);
    // An empty text is not appended, so the node has no text at all.
    if (*c.text != '\0') child->AppendText(c.text, 0);
    EXPECT_EQ(Written(root, 0), std::string("<dict>\n") + c.line + "</dict>\n");
  }
}

// Each stored text is written with XML escapes and then parsed back. A carriage return is written
// as &#13; because a bare one would be read as a line feed. Bytes that XML cannot carry are
// replaced by U+FFFD in the file, so the value read back differs from the stored one.
TEST(XNodeWriterTest, TextIsEscapedAndStaysReadable) {
  struct Case {
    const char* stored;
    const char* written;
    const char* readBack;
  };
  const Case cases[] = {
      {"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;", "a<b & 'c'"},
      {"\"q\" >", "&quot;q&quot; &gt;", "\"q\" >"},
      {"a\r\nb", "a&#13;\nb", "a\r\nb"},  // a bare carriage return would be read as a line feed
      {"tab\there", "tab\there", "tab\there"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E"},
      // What XML cannot carry becomes U+FFFD instead of making the whole file unreadable.
      {"bell\x07", "bell\xEF\xBF\xBD", "bell\xEF\xBF\xBD"},
      {"bad\xFF utf", "bad\xEF\xBF\xBD utf", "bad\xEF\xBF\xBD utf"},
      {"lone \xED\xA0\x80", "lone \xEF\xBF\xBD", "lone \xEF\xBF\xBD"},
      {"cut \xE2\x9C", "cut \xEF\xBF\xBD", "cut \xEF\xBF\xBD"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    XNode root(nullptr, XNode::TypeDict);
    root.Find("K", XNode::FindCreate)->SetString(c.stored);
    const std::string text = Written(root, 0);
    EXPECT_EQ(text, std::string("<dict>\n\t<key>K</key><string>") + c.written + "</string>\n</dict>\n");
    auto read = Parse(text);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->Find("K", 0)->GetText(), c.readBack);
  }
}

// Data that is not base64 is kept as it was read. The entity becomes '<' in the tree and is
// escaped again on writing, so the output still parses.
TEST(XNodeWriterTest, DataThatIsNoBase64IsEscapedToo) {
  auto root = Parse("<dict><key>D</key><data>a&lt;b</data></dict>");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Find("D", 0)->GetText(), "a<b");
  const std::string text = Written(*root, 0);
  EXPECT_EQ(text, "<dict>\n\t<key>D</key><data>a&lt;b</data>\n</dict>\n");
  EXPECT_NE(Parse(text), nullptr);
}

TEST(XNodeWriterTest, TextsLongerThanTheFormatBufferAreWrittenWhole) {
  // The text is three format buffers plus 17 bytes long and ends in '&', which must be escaped.
  // Reading it back whole shows that nothing was cut at a buffer boundary.
  const std::string longText(3 * XNode::Output::FormatBufferBytes + 17, 'x');
  XNode root(nullptr, XNode::TypeDict);
  root.Find("Long", XNode::FindCreate)->SetString((longText + "&").c_str());
  auto read = Parse(Written(root, 0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Find("Long", 0)->GetText(), longText + "&");
}

// Written alone, a named root has its key line. Under WriteDocument, only its value goes inside
// the plist wrapper.
TEST(XNodeWriterTest, NamedRootHasItsKeyOnlyWithoutTheWrapper) {
  XNode root(nullptr, XNode::TypeInteger);
  root.SetName("Root", 0);
  root.SetInteger(3);
  EXPECT_EQ(Written(root, 0), "<key>Root</key><integer>3</integer>\n");
  EXPECT_EQ(Written(root, XNode::WriteDocument), std::string(Header) + "<integer>3</integer>\n</plist>\n");
}

// "L[0]" creates L as an array with a dict at index 0. The item added after it has a name, but
// array items are written without keys. Each level adds one tab.
TEST(XNodeWriterTest, ArrayItemsHaveNoKeysAndNestedLevelsMoreTabs) {
  XNode root(nullptr, XNode::TypeDict);
  root.Find("L[0]", XNode::FindCreate)->Find("Name", XNode::FindCreate)->SetString("n");
  XNode* list = root.Find("L", 0);
  auto* item = new XNode(list, XNode::TypeString);
  item->SetName("ignored in arrays", 0);
  item->SetString("s");
  EXPECT_EQ(Written(root, 0),
            "<dict>\n"
            "\t<key>L</key><array>\n"
            "\t\t<dict>\n"
            "\t\t\t<key>Name</key><string>n</string>\n"
            "\t\t</dict>\n"
            "\t\t<string>s</string>\n"
            "\t</array>\n"
            "</dict>\n");
}

// D.V is created volatile, and without WriteVolatile it is skipped, which leaves D an empty dict.
// Visible and locked attributes are always written. ClearDirty followed by SetString marks Shown
// and the root dirty but not D, which WriteStateAttributes shows along with volatile.
TEST(XNodeWriterTest, VolatileNodesAndAttributesFollowTheFlags) {
  XNode root(nullptr, XNode::TypeDict);
  XNode* inner = root.Find("D.V", XNode::FindCreateVolatile);
  inner->SetString("v");
  XNode* shown = root.Find("Shown", XNode::FindCreate);
  shown->SetString("s");
  shown->SetFlag(XNode::FlagVisible, true);
  shown->SetFlag(XNode::FlagLocked, true);
  root.ClearDirty();
  shown->SetString("t");

  struct Case {
    int flags;
    const char* text;
  };
  const Case cases[] = {
      {0,
       "<dict>\n"
       "\t<key>D</key><dict/>\n"
       "\t<key>Shown</key><string visible=\"true\" locked=\"true\">t</string>\n"
       "</dict>\n"},
      {XNode::WriteVolatile,
       "<dict>\n"
       "\t<key>D</key><dict>\n"
       "\t\t<key>V</key><string>v</string>\n"
       "\t</dict>\n"
       "\t<key>Shown</key><string visible=\"true\" locked=\"true\">t</string>\n"
       "</dict>\n"},
      {XNode::WriteVolatile | XNode::WriteStateAttributes,
       "<dict dirty=\"true\">\n"
       "\t<key>D</key><dict>\n"
       "\t\t<key>V</key><string volatile=\"true\">v</string>\n"
       "\t</dict>\n"
       "\t<key>Shown</key><string visible=\"true\" locked=\"true\" dirty=\"true\">t</string>\n"
       "</dict>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Written(root, c.flags), c.text);
  }
}

// The sink reports error 28 once it has seen B's key. The walk stops after B's line, so C and the
// dict's closing tag never come, yet the closing plist tag is still written. Write answers the
// sink's code and leaves the flags and the root node recorded on the sink.
TEST(XNodeWriterTest, SinkErrorStopsTheWalkAndEndsTheDocument) {
  class FailingSink : public XNode::Output {
   public:
    int Write(const char* bytes, int length) override {
      text.append(bytes, static_cast<size_t>(length));
      if (text.find("<key>B</key>") != std::string::npos) errorCode = 28;
      return errorCode;
    }
    std::string text;
  };
  XNode root(nullptr, XNode::TypeDict);
  root.Find("A", XNode::FindCreate)->SetInteger(1);
  root.Find("B", XNode::FindCreate)->SetInteger(2);
  root.Find("C", XNode::FindCreate)->SetInteger(3);
  FailingSink sink;
  EXPECT_EQ(root.Write(sink, XNode::WriteDocument), 28);
  EXPECT_EQ(sink.text, std::string(Header) +
                           "<dict>\n\t<key>A</key><integer>1</integer>\n\t<key>B</key><integer>2</integer>\n</plist>\n");
  EXPECT_EQ(sink.writeFlags, XNode::WriteDocument);
  EXPECT_EQ(sink.node, &root);
}

TEST(XNodeWriterTest, TreesDeeperThanTheReaderAcceptsAreNotWritten) {
  XNode root(nullptr, XNode::TypeDict);
  std::string path = "L1";
  // The path has MaxLevels - 2 parts, L1 up to L(MaxLevels - 2).
  for (int level = 2; level < XNode::MaxLevels - 1; ++level) path += ".L" + std::to_string(level);
  XNode* deepest = root.Find(path.c_str(), XNode::FindCreate);
  deepest->SetType(XNode::TypeDict);  // a dict at level 62 holding values at level 63: the limit
  deepest->Find("Leaf", XNode::FindCreate)->SetInteger(1);
  auto read = Parse(Written(root, 0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Find((path + ".Leaf").c_str(), 0)->GetInteger(), 1);

  deepest->Find("Leaf", 0)->SetType(XNode::TypeDict);  // a dict at level 63
  XNode::OutputString sink;
  // Write refuses with ErrorTooDeep instead of producing a document the reader would reject.
  EXPECT_EQ(root.Write(sink, 0), XNode::ErrorTooDeep);
}

// With Windows format rules, %ld takes the int -3. PrintfEscaped escapes both the formatted
// argument and the '&' of the format. Output longer than the format buffer is cut to
// FormatBufferBytes - 1 bytes.
TEST(XNodeOutputTest, PrintfFormatsWithTheWindowsRulesAndEscapes) {
  XNode::OutputString sink;
  EXPECT_EQ(sink.Printf("<%s %ld %f>", "a", -3, 0.5), 0);
  EXPECT_EQ(sink.PrintfEscaped("%s & %d", "<x>", 7), 0);
  EXPECT_EQ(sink.text, "<a -3 0.500000>&lt;x&gt; &amp; 7");
  XNode::OutputString cut;
  const std::string huge(XNode::Output::FormatBufferBytes * 2, 'y');
  cut.Printf("%s", huge.c_str());
  EXPECT_EQ(cut.text.size(), static_cast<size_t>(XNode::Output::FormatBufferBytes - 1));
}

// A document as other tools write it: CRLF line ends, indentation, upper-case element names, hex
// and octal integers with spaces around them, character references, attributes on an empty bool,
// base64 split over lines, and a date. The expected dump shows 0x10 as 16, 010 as 8, and the CRLF
// in Text read as a single line feed.
TEST(XNodeReaderTest, DocumentsOfOtherToolsReadWithTheirTypes) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
      "<plist version=\"1.0\">\r\n"
      "<dict>\r\n"
      "  <key>Name</key>\r\n"
      "  <string>a &lt;b&gt; &amp; &#x41;&#66;</string>\r\n"
      "  <key>Count</key>   <integer> 0x10 </integer>\r\n"
      "  <KEY>Octal</KEY><INTEGER>010</INTEGER>\r\n"
      "  <key>Ratio</key><real>\r\n    2.25\r\n  </real>\r\n"
      "  <key>On</key><true/>\r\n"
      "  <key>Off</key><false/>\r\n"
      "  <key>Shown</key><true visible=\"TRUE\" locked=\"no\"/>\r\n"
      "  <key>Blob</key>\r\n  <data>\r\n  AAECAwQF\r\n  BgcICQ==\r\n  </data>\r\n"
      "  <key>When</key><date>2024-05-01T12:00:00Z</date>\r\n"
      "  <key>Items</key><array><string>one</string><integer>2</integer><dict/></array>\r\n"
      "  <key>Twice</key><string>first</string>\r\n"
      "  <key>twice</key><string>second</string>\r\n"
      "  <key>a&amp;b</key><string>split key</string>\r\n"
      "  <key>Text</key><string>line one\r\nline two</string>\r\n"
      "</dict>\r\n"
      "</plist>\r\n";
  auto root = Parse(text);
  ASSERT_NE(root, nullptr);
  // A date is no type of this tree: its key waits for a value, and the next key takes the node
  // over, so "When" is gone and "Items" sits in its place.
  EXPECT_EQ(Dump(*root),
            "\tdict\t13\n"
            "/Name\tstring\ta%20<b>%20&%20AB\n"
            "/Count\tinteger\t16\n"
            "/Octal\tinteger\t8\n"
            "/Ratio\treal\t2.250000\n"
            "/On\tbool\ttrue\n"
            "/Off\tbool\tfalse\n"
            "/Shown\tbool\ttrue\n"
            "/Blob\tdata\tAAECAwQFBgcICQ==\n"
            "/Items\tarray\t3\n"
            "/Items#0\tstring\tone\n"
            "/Items#1\tinteger\t2\n"
            "/Items#2\tdict\t0\n"
            "/Twice\tstring\tfirst\n"
            "/twice\tstring\tsecond\n"
            "/a&b\tstring\tsplit%20key\n"
            "/Text\tstring\tline%20one%0Aline%20two\n");
  // Find ignores case and answers the first match, which is child 9, "Twice", not "twice".
  EXPECT_EQ(root->Find("TWICE", 0), root->GetChild(9));  // the first of two equal names
  // visible="TRUE" sets its flag, while locked="no" leaves its flag clear.
  EXPECT_EQ(root->Find("Shown", 0)->GetFlags() & (XNode::FlagVisible | XNode::FlagLocked), XNode::FlagVisible);
  EXPECT_FALSE(root->IsDirty());
}

// A document that is written, parsed and written again keeps the same bytes. This covers an array
// path made by FindCreate and a real given as text.
TEST(XNodeReaderTest, WrittenDocumentsReadBackToTheSameBytes) {
  auto first = Parse(Template);
  ASSERT_NE(first, nullptr);
  first->Find("1_0_0.CurrentSkinIndex", XNode::FindCreate)->SetInteger(2);
  first->Find("1_0_0.List[1].Name", XNode::FindCreate)->SetString("x & y");
  first->Find("Real", XNode::FindCreate)->SetType(XNode::TypeReal);
  first->Find("Real", 0)->AppendText("-0.125", 0);
  const std::string text = Written(*first, XNode::WriteDocument);
  auto second = Parse(text);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Written(*second, XNode::WriteDocument), text);
}

// Only the first dict inside plist is kept, so B is not found.
TEST(XNodeReaderTest, SecondTopLevelValueIsDroppedWithoutLeaking) {
  auto root = Parse("<plist><dict><key>A</key><integer>1</integer></dict><dict><key>B</key><integer>2</integer></dict></plist>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->CountChildren(true), 1);
  EXPECT_NE(root->Find("A", 0), nullptr);
}

TEST(XNodeReaderTest, NestingUpToTheLimitIsRead) {
  std::string open;
  std::string close;
  // MaxLevels - 1 nested arrays around the integer: the deepest nesting the reader takes. The walk
  // follows child 0 down to it.
  for (int level = 0; level < XNode::MaxLevels - 1; ++level) {
    open += "<array>";
    close += "</array>";
  }
  auto root = Parse(open + "<integer>5</integer>" + close);
  ASSERT_NE(root, nullptr);
  const XNode* node = root.get();
  for (int level = 1; level < XNode::MaxLevels - 1; ++level) node = node->GetChild(0);
  EXPECT_EQ(node->GetChild(0)->GetInteger(), 5);
}

TEST(XNodeReaderTest, BadDocumentsAreParseFailures) {
  std::string deep;
  // MaxLevels dicts, one level more than the reader takes.
  for (int level = 0; level < XNode::MaxLevels; ++level) deep += "<dict><key>k</key>";
  std::string huge(XNode::MaxDocumentBytes + 1, ' ');
  huge.replace(0, 6, "<dict>");
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // the error node's text
  };
  const Case cases[] = {
      {"empty", "", "XML Load Error \"no element found\" line 1"},
      {"blank", "  \n ", "XML Load Error \"no element found\" line 2"},
      {"truncated", "<dict><key>A</key><string>x", "XML Load Error \"no element found\" line 1"},
      {"mismatched", "<dict><key>A</dict>", "XML Load Error \"mismatched tag\" line 1"},
      {"two roots", "<dict/><dict/>", "XML Load Error \"junk after document element\" line 1"},
      {"not XML", "AppSettings=1", "XML Load Error \"not well-formed (invalid token)\" line 1"},
      {"invalid UTF-8", "<dict><key>\xFF\xFE</key><string/></dict>", "XML Load Error \"not well-formed (invalid token)\" line 1"},
      {"entity expansion",
       "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
       "<dict><key>K</key><string>&b;</string></dict>",
       "XML Load Error \"entity declarations are not accepted\" line 1"},
      {"external entity",
       "<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><dict><key>K</key><string>&e;</string></dict>",
       "XML Load Error \"entity declarations are not accepted\" line 1"},
      {"too deep", deep + "<integer>1</integer>", "XML Load Error \"nesting deeper than 63 levels\" line 1"},
      {"too large", huge, "XML Load Error \"document too large\" line 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XNode errorNode(nullptr, XNode::TypeNone);
    EXPECT_EQ(Parse(c.text, &errorNode), nullptr);
    EXPECT_EQ(errorNode.GetType(), XNode::TypeString);
    EXPECT_STREQ(errorNode.GetText(), c.message);
  }
}

// A length of 0 makes Parse read up to the terminator, and a negative length throws
// std::invalid_argument. Key lookup ignores case here too.
TEST(XNodeReaderTest, ZeroLengthMeansATerminatedText) {
  std::unique_ptr<XNode> root(XNode::Parse(Template, 0, nullptr, nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Find("application", 0)->GetText(), "Kestrel Panel");
  EXPECT_THROW(XNode::Parse(Template, -1, nullptr, nullptr), std::invalid_argument);
}

// Host gives the path on the host file system for a Windows path, and std::filesystem works on
// that path. SetUp creates the Settings folder so that writes into it can succeed.
class XNodeFileTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    std::filesystem::create_directories(Host(u"C:\\Settings"));
  }

  static constexpr char FilePath[] = "C:\\Settings\\AppSettings.ini";
  static constexpr char16_t WideFilePath[] = u"C:\\Settings\\AppSettings.ini";
  static constexpr char16_t WideTemporaryPath[] = u"C:\\Settings\\AppSettings.ini.tmp";

  // Each file test checks that WriteFile leaves no temporary file next to the target.
  bool TemporaryExists() { return std::filesystem::exists(Host(WideTemporaryPath)); }
};

// On disk the document has Windows line ends. Loading the file and writing it to memory gives the
// plain SettingsDocument bytes again.
TEST_F(XNodeFileTest, WriteFileStoresTheDocumentWithWindowsLineEnds) {
  auto root = Parse(Template);
  ASSERT_NE(root, nullptr);
  root->Find("1_0_0.CurrentSkinIndex", XNode::FindCreate)->SetInteger(2);
  EXPECT_EQ(root->WriteFile(FilePath, 0), 0);
  EXPECT_EQ(ReadHostFile(WideFilePath), WithWindowsLineEnds(SettingsDocument));
  EXPECT_FALSE(TemporaryExists());

  std::unique_ptr<XNode> loaded(XNode::LoadFile(FilePath, nullptr));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Find("1_0_0.CurrentSkinIndex", 0)->GetInteger(), 2);
  EXPECT_EQ(Written(*loaded, XNode::WriteDocument), SettingsDocument);
}

// Failures answer errno codes: ENOENT for a missing folder and EINVAL for a null path.
TEST_F(XNodeFileTest, WriteFileIntoAMissingFolderAnswersENOENT) {
  XNode root(nullptr, XNode::TypeDict);
  EXPECT_EQ(root.WriteFile("C:\\Missing\\AppSettings.ini", 0), ENOENT);
  EXPECT_EQ(root.WriteFile(nullptr, 0), EINVAL);
}

// A tree one level too deep fails while writing. The old file keeps its contents, and the
// temporary file is gone.
TEST_F(XNodeFileTest, FailedWriteLeavesTheOldFileWhole) {
  WriteHostFile(WideFilePath, "old settings");
  XNode root(nullptr, XNode::TypeDict);
  std::string path = "L1";
  for (int level = 2; level < XNode::MaxLevels; ++level) path += ".L" + std::to_string(level);
  root.Find(path.c_str(), XNode::FindCreate)->SetType(XNode::TypeDict);
  EXPECT_EQ(root.WriteFile(FilePath, 0), XNode::ErrorTooDeep);
  EXPECT_EQ(ReadHostFile(WideFilePath), "old settings");
  EXPECT_FALSE(TemporaryExists());
}

TEST_F(XNodeFileTest, ReadOnlyFileIsNotReplaced) {
  WriteHostFile(WideFilePath, "old settings");
  // With only owner read permission, WriteFile answers EACCES and replaces nothing.
  std::filesystem::permissions(Host(WideFilePath), std::filesystem::perms::owner_read);
  XNode root(nullptr, XNode::TypeDict);
  EXPECT_EQ(root.WriteFile(FilePath, 0), EACCES);
  EXPECT_EQ(ReadHostFile(WideFilePath), "old settings");
  EXPECT_FALSE(TemporaryExists());
}

// A missing file and a null path answer null. Empty, malformed and oversized files report the same
// messages that Parse gives for the same text.
TEST_F(XNodeFileTest, LoadFileAnswersNullForMissingEmptyBadAndHugeFiles) {
  EXPECT_EQ(XNode::LoadFile("C:\\Settings\\Missing.ini", nullptr), nullptr);
  EXPECT_EQ(XNode::LoadFile(nullptr, nullptr), nullptr);
  struct Case {
    const char* what;
    std::string content;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "XML Load Error \"no element found\" line 1"},
      {"malformed", "<dict><key>", "XML Load Error \"no element found\" line 1"},
      {"huge", std::string(XNode::MaxDocumentBytes + 1, ' '), "XML Load Error \"document too large\" line 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile(WideFilePath, c.content);
    XNode errorNode(nullptr, XNode::TypeNone);
    EXPECT_EQ(XNode::LoadFile(FilePath, &errorNode), nullptr);
    EXPECT_STREQ(errorNode.GetText(), c.message);
  }
}

// Covers the smallest int32, an escaped key and value, multi-byte text, line breaks, an empty
// string, a real, both bools, data, an array holding a dict and an untyped entry, and an empty
// array. The helper's dump of the file must match the Dump of the tree.
TEST_F(XNodeFileTest, PlistlibReadsWrittenDocumentsWithTheSameValues) {
  auto root = Parse(Template);
  ASSERT_NE(root, nullptr);
  root->Find("1_0_0.CurrentSkinIndex", XNode::FindCreate)->SetInteger(2);
  root->Find("1_0_0.RendererType", XNode::FindCreate)->SetInteger(-2147483647 - 1);
  root->Find("Escapes & <marks>", XNode::FindCreate)->SetString("a<b & 'c' \"d\" >");
  root->Find("Unicode", XNode::FindCreate)->SetString("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9D\x84\x9E");
  root->Find("Lines", XNode::FindCreate)->SetString("first\nsecond\r\n\tthird");
  root->Find("Empty", XNode::FindCreate)->SetString("");
  XNode* real = root->Find("Real", XNode::FindCreate);
  real->SetType(XNode::TypeReal);
  real->AppendText("0.1", 0);
  XNode* flag = root->Find("On", XNode::FindCreate);
  flag->SetType(XNode::TypeBool);
  flag->AppendText("true", 0);
  root->Find("Off", XNode::FindCreate)->SetType(XNode::TypeBool);
  XNode* data = root->Find("Blob", XNode::FindCreate);
  data->SetType(XNode::TypeData);
  data->AppendText("AAECAwQFBgcICQ==", 0);
  root->Find("List[0].Name", XNode::FindCreate)->SetString("first item");
  root->Find("List[1]", XNode::FindCreate);
  root->Find("EmptyArray", XNode::FindCreate)->SetType(XNode::TypeArray);
  ASSERT_EQ(root->WriteFile(FilePath, 0), 0);

  EXPECT_EQ(RunPlistTool("dump", Host(WideFilePath)), Dump(*root));
}

TEST_F(XNodeFileTest, DocumentsPlistlibWritesReadWithTheRightTypes) {
  // The helper writes a document at the path and prints its own dump of it. Loading that file must
  // give the same dump, so each type plistlib writes maps onto a type of this tree.
  const std::string expected = RunPlistTool("write", Host(WideFilePath));
  ASSERT_FALSE(expected.empty());
  XNode errorNode(nullptr, XNode::TypeNone);
  std::unique_ptr<XNode> root(XNode::LoadFile(FilePath, &errorNode));
  ASSERT_NE(root, nullptr) << errorNode.GetText();
  EXPECT_EQ(Dump(*root), expected);
}

}  // namespace
