/*
 * Tests LGlobalHotKeyManager, which binds key codes to notification names, either from
 * string-table rows under a prefix or one at a time. It answers which name a key belongs to, and
 * for a matched press it posts that notification with the key through the receiver it was built
 * with. A key already bound refuses a second name.
 */
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"

#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Notification/NotificationQueue.h"
#include "Device/QvFramework/Notification/Testing/NotificationTestSupport.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

using Qv::KeyCode;
using Qv::LGlobalHotKeyManager;

// Builds a string table from id/text pairs, each with an English text only.
Qv::ConstRCPtr<Qv::LStringTable> Table(std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries) {
  Qv::LStringTable::EntryMap map;
  for (const auto& [id, text] : entries) map[id].texts[Qv::LanguageEnglish] = text;
  return Qv::LStringTable::Create(map);
}

// Just the codes, in the manager's order, so whole lists can be compared.
std::vector<ULONG> Codes(const Qv::Array<KeyCode>& keys) {
  std::vector<ULONG> codes;
  for (ULONG i = 0; i < keys.GetCount(); ++i) codes.push_back(keys.GetAt(i).code);
  return codes;
}

TEST(GlobalHotKeyManager, LoadsEntriesOfThePrefixInIdOrderAndGoesOnAfterARefusal) {
  LGlobalHotKeyManager manager(nullptr);
  EXPECT_EQ(manager.LoadHotKeys(nullptr, u"GHK"), E_INVALIDARG);
  // Only ids starting with exactly "GHK." count, so the "GHKX." and lower-case "ghk." rows are
  // skipped. The name is the part after the last dot, so both the x and y rows feed NID_C, and
  // "GHK." alone yields no name.
  const auto table = Table({
      {u"GHK.", u"VKEY_F9"},
      {u"GHK.NID_B", u"Ctrl+VKEY_S"},
      {u"GHK.NID_A", u"Ctrl+VKEY_S"},
      {u"GHKX.NID_X", u"VKEY_F5"},
      {u"ghk.NID_X", u"VKEY_F6"},
      {u"GHK.y.NID_C", u"VKEY_F2"},
      {u"GHK.x.NID_C", u"Alt+[97]"},
  });
  // Rows load in id order, so NID_A takes Ctrl+VKEY_S (0x21530000) first and NID_B's identical key
  // is refused; loading goes on and still returns 0.
  EXPECT_EQ(manager.LoadHotKeys(table, u"GHK"), 0);
  EXPECT_EQ(Codes(manager.GetHotKeys(u"NID_A")), (std::vector<ULONG>{0x21530000}));
  EXPECT_FALSE(manager.HasHotKey(u"NID_B"));
  EXPECT_FALSE(manager.HasHotKey(u"NID_X"));
  EXPECT_FALSE(manager.HasHotKey(u""));
  // By id order again, x's Alt+[97] comes before y's VKEY_F2.
  EXPECT_EQ(Codes(manager.GetHotKeys(u"NID_C")), (std::vector<ULONG>{0x04000061, 0x20710000}));
  EXPECT_TRUE(Codes(manager.GetHotKeys(u"NID_B")).empty());
  EXPECT_TRUE(manager.FindNotificationForKey(KeyCode::Parse(u"VKEY_F9")).IsEmpty());
}

TEST(GlobalHotKeyManager, KeysMatchByKeyComparison) {
  LGlobalHotKeyManager manager(nullptr);
  EXPECT_EQ(manager.AddHotKey(KeyCode::Parse(u"Alt+[97]"), u"NID_CHAR"), 0);
  EXPECT_EQ(manager.AddHotKey(KeyCode::Parse(u"Alt+VKEY_F4"), u"NID_CLOSE"), 0);
  EXPECT_EQ(manager.AddHotKey(KeyCode::Parse(u"VKEY_F1"), u""), E_INVALIDARG);
  EXPECT_EQ(manager.AddHotKey(KeyCode::Parse(u"VKEY_F1"), nullptr), E_INVALIDARG);
  // Ctrl and Shift do not tell characters apart.
  EXPECT_EQ(manager.AddHotKey(KeyCode::FromCharacter('a', Qv::KeyModifierAlt | Qv::KeyModifierCtrl), u"NID_OTHER"),
            E_INVALIDARG);
  // A character matches whatever Ctrl and Shift it carries, and a press matches with any repeat
  // and side bits; a release or an empty key matches nothing.
  const struct {
    KeyCode key;
    const char16_t* name;
  } cases[] = {
      {KeyCode::FromCharacter('a', Qv::KeyModifierAlt), u"NID_CHAR"},
      {KeyCode::FromCharacter('a', Qv::KeyModifierAlt | Qv::KeyModifierCtrl | Qv::KeyModifierShift), u"NID_CHAR"},
      {KeyCode::FromCharacter('a', 0), u""},
      {KeyCode::FromCharacter('b', Qv::KeyModifierAlt), u""},
      {KeyCode::FromKeyEvent(0x73, true, 1, Qv::KeyModifierAlt | Qv::KeyModifierLeftAlt), u"NID_CLOSE"},
      {KeyCode::FromKeyEvent(0x73, false, 1, Qv::KeyModifierAlt), u""},
      {KeyCode(), u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.code);
    EXPECT_EQ(std::u16string(manager.FindNotificationForKey(c.key).GetCString()), c.name);
  }
}

TEST(GlobalHotKeyManager, AMatchedKeyIsPostedOnceWithItsKeyAndAKeyUpPostsNothing) {
  // The manager posts to the queue, and nothing reaches the recorder until ProcessNotifications
  // passes it through the distributor.
  const Qv::NotificationDistributorRCPtr distributor(new Qv::LNotificationDistributor);
  const Qv::RCPtr<Qv::LNotificationQueue> queue(new Qv::LNotificationQueue);
  ASSERT_EQ(queue->SetDistributor(distributor), 0);
  const Qv::RCPtr<Recorder> client(new Recorder("client", nullptr));
  client->RegisterForNotification(distributor, u"NID_APP_EXIT_REQ");
  {
    LGlobalHotKeyManager manager(queue->GetPostingReceiver());
    ASSERT_EQ(manager.AddHotKey(KeyCode::Parse(u"Alt+VKEY_F4"), u"NID_APP_EXIT_REQ"), 0);
    const KeyCode down = KeyCode::FromKeyEvent(0x73, true, 0, Qv::KeyModifierAlt | Qv::KeyModifierRightAlt);
    // The release is not matched: HandleKey returns 1 and the queue stays empty.
    EXPECT_EQ(manager.HandleKey(KeyCode::FromKeyEvent(0x73, false, 1, Qv::KeyModifierAlt)), 1);
    EXPECT_EQ(queue->GetCount(), 0u);
    EXPECT_EQ(manager.HandleKey(down), 0);
    EXPECT_TRUE(client->received.empty());
    queue->ProcessNotifications(true);
    // The second pass finds nothing left, so the key arrives once.
    queue->ProcessNotifications(true);
    ASSERT_EQ(client->received.size(), 1u);
    const auto* param = client->received[0]->GetParameterAs<Qv::LKeyParam>();
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->Key.code, down.code);
    EXPECT_EQ(param->Key.sides, down.sides);
    EXPECT_EQ(param->Flag, 1u);
    // The text form drops the right-Alt side, which survives only in the sides field.
    EXPECT_EQ(std::u16string(param->ToString().GetCString()), u"Alt+VKEY_F4");
  }
  queue->ResetDistributor();
  client->UnregisterForAllNotifications();
}

}  // namespace
}  // namespace QvTests
