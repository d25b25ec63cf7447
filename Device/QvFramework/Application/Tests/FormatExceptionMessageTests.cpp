/*
 * Checks the text FormatExceptionMessage builds for an error code. With no published application
 * it gives a fixed startup text that ends with the code. With a published LTestApplication it
 * takes the EXCEPTION_ID entry from that application's string table and puts the code in place of
 * each %d. Each table case publishes its own application for one loop iteration only.
 */
#include <gtest/gtest.h>

#include <string>

#include "Device/QvFramework/Application/FormatExceptionMessage.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"

namespace {

// Narrows the wide message so EXPECT_EQ can compare it with a plain std::string and print both
// sides when it fails.
std::string MessageText(const Qv::StringT<WCHAR, char>& text) { return text.ToNarrow().GetCString(); }

// An application whose string table holds "EXCEPTION_ID" with the given text, or no such entry.
Qv::ConstRCPtr<Qv::LStringTable> TableWith(const char16_t* exceptionText) {
  // A null text leaves EXCEPTION_ID out of the table. The OTHER entry keeps the table from being
  // empty, so the "no entry" case looks up a key that is absent from a table holding something
  // else.
  Qv::LStringTable::EntryMap entries;
  if (exceptionText != nullptr) entries[u"EXCEPTION_ID"].texts[Qv::LanguageEnglish] = exceptionText;
  entries[u"OTHER"].texts[Qv::LanguageEnglish] = u"other";
  return Qv::LStringTable::Create(entries);
}

// Both a positive and a negative code are printed as signed decimals after the fixed text.
TEST(FormatExceptionMessage, WithoutAnApplicationTheBuiltInTextCarriesTheCode) {
  // The fallback is chosen only when no application is published, so this precondition must hold
  // first.
  ASSERT_EQ(Qv::GetFrameworkApp(), nullptr);
  EXPECT_EQ(MessageText(Qv::FormatExceptionMessage(902)),
            "The application encountered problems during startup and will now close.  (Error code = 902)");
  EXPECT_EQ(MessageText(Qv::FormatExceptionMessage(-5)),
            "The application encountered problems during startup and will now close.  (Error code = -5)");
}

TEST(FormatExceptionMessage, TheApplicationsTableGivesTheText) {
  const struct {
    const char* name;
    Qv::ConstRCPtr<Qv::LStringTable> table;
    std::string expected;
  } cases[] = {
      {"framework table", Qv::GetFrameworkStringTable(),
       "The application has encountered Error ID 901.  Please contact Veloxa Technical Support."},
      {"no table", nullptr,
       "The application encountered problems during startup and will now close.  (Error code = 901)"},
      {"no entry", TableWith(nullptr), ""},
      {"code twice", TableWith(u"%d and %d"), "901 and 901"},
      // The text comes from the skin files: only %d and %% are read, so a %s or %n reads nothing.
      {"other conversions", TableWith(u"%s%n%x 100%% %d%"), "%s%n%x 100% 901%"},
  };
  // A missing table falls back to the fixed startup text. A table without the entry gives an empty
  // message, not the fallback.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // FormatExceptionMessage takes no application argument, so the case's application must stay
    // published while the call runs; the RCPtr keeps it alive until the end of the iteration.
    const Qv::RCPtr<Qv::LFrameworkApp> application = new Qv::LTestApplication(c.table);
    EXPECT_EQ(MessageText(Qv::FormatExceptionMessage(901)), c.expected);
  }
}

}  // namespace
