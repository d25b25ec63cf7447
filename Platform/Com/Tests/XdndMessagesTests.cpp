/*
 * Checks three things against a fixed atom set: the parsing of Xdnd client messages, the mapping
 * between Xdnd actions and drop effects, and the turning of a dropped uri-list into Windows paths
 * under the test file-system root.
 */
#include "Platform/Com/XdndMessages.h"

#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <string>

namespace XdndMessagesTests {
namespace {

using Platform::Com::ParseXdndMessage;
using Platform::Com::XdndClientMessage;
using Platform::Com::XdndKind;

// In order: enter, position, status, leave, drop, finished, text/uri-list, then the copy, move and
// link actions.
const Platform::Com::XdndAtoms kAtoms{101, 102, 103, 104, 105, 106, 200, 301, 302, 303};

// Word 0 is the source window, and the top byte of an enter's word 1 is its version. Version 6 is
// above the known 5 and is refused. An 8-bit format, a zero source and the status that the target
// itself sends are refused as well.
TEST(XdndMessagesTest, ReadsOnlyWellFormedMessagesOfAKnownVersion) {
  const struct {
    const char* name;
    XdndClientMessage message;
    bool read;
  } cases[] = {
      {"enter", {101, 32, {7, 5L << 24, 200, 0, 0}}, true},
      {"enter of version 6", {101, 32, {7, 6L << 24, 200, 0, 0}}, false},
      {"8-bit format", {101, 8, {7, 5L << 24, 200, 0, 0}}, false},
      {"no source window", {102, 32, {0, 0, 0, 0, 0}}, false},
      {"status is the target's own", {103, 32, {7, 1, 0, 0, 301}}, false},
      {"another type", {999, 32, {7, 0, 0, 0, 0}}, false},
      {"leave", {104, 32, {7, 0, 0, 0, 0}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseXdndMessage(kAtoms, c.message).has_value(), c.read);
  }
}

TEST(XdndMessagesTest, TakesTypesPointsActionsAndTimesFromTheirPlaces) {
  // This is version 3 with bit 0 set, so more types are listed; the zero in word 3 is left out of
  // the types.
  const auto enter = ParseXdndMessage(kAtoms, {101, 32, {7, 3L << 24 | 1, 200, 0, 400}});
  ASSERT_TRUE(enter.has_value());
  EXPECT_EQ(enter->kind, XdndKind::Enter);
  EXPECT_EQ(enter->version, 3);
  EXPECT_TRUE(enter->moreTypes);
  EXPECT_EQ(enter->types, (std::vector<unsigned long>{200, 400}));
  EXPECT_TRUE(Platform::Com::OffersUriList(kAtoms, enter->types));

  // A 64-bit long carries the 32 bits of the wire; the bits above are not the sender's.
  const auto position = ParseXdndMessage(kAtoms, {102, 32, {7, 0, static_cast<long>(0xFFFF'0400'0300ul), 99, 0}});
  ASSERT_TRUE(position.has_value());
  // Word 2 carries x in its upper 16 bits and y in its lower 16, giving 0x400 and 0x300.
  EXPECT_EQ(position->point.x, 0x400);
  EXPECT_EQ(position->point.y, 0x300);
  EXPECT_EQ(position->time, 99u);
  EXPECT_EQ(position->action, kAtoms.actionCopy) << "no action asks for a copy";

  // A drop carries its time in word 2.
  const auto drop = ParseXdndMessage(kAtoms, {105, 32, {7, 0, 1234, 0, 0}});
  ASSERT_TRUE(drop.has_value());
  EXPECT_EQ(drop->kind, XdndKind::Drop);
  EXPECT_EQ(drop->time, 1234u);
}

TEST(XdndMessagesTest, ActionsAndEffectsMapBothWays) {
  EXPECT_EQ(Platform::Com::EffectOfAction(kAtoms, kAtoms.actionMove), DROPEFFECT_MOVE);
  EXPECT_EQ(Platform::Com::EffectOfAction(kAtoms, kAtoms.actionLink), DROPEFFECT_LINK);
  // An action outside the three known ones is taken as a copy.
  EXPECT_EQ(Platform::Com::EffectOfAction(kAtoms, 999), DROPEFFECT_COPY);
  // When copy and move are offered together, copy is the action answered.
  EXPECT_EQ(Platform::Com::ActionOfEffect(kAtoms, DROPEFFECT_COPY | DROPEFFECT_MOVE), kAtoms.actionCopy);
  EXPECT_EQ(Platform::Com::ActionOfEffect(kAtoms, DROPEFFECT_LINK), kAtoms.actionLink);
  EXPECT_EQ(Platform::Com::ActionOfEffect(kAtoms, DROPEFFECT_NONE), 0u);
}

class DroppedPathsTest : public Platform::Win32::Testing::FileSystemTest {};

TEST_F(DroppedPathsTest, OnlyAnEightBitUriListGivesPathsInsideTheRoot) {
  // Only the entry inside the root is kept, with its %20 decoded and /C/ turned into a drive;
  // /etc/hosts lies outside and is dropped.
  const std::string list = "file://" + Platform::Win32::FileSystemRoot() + "/C/a%20b.wav\r\nfile:///etc/hosts\r\n";
  const auto* bytes = reinterpret_cast<const unsigned char*>(list.data());
  EXPECT_EQ(Platform::Com::DroppedWindowsPaths(kAtoms, 200, 8, bytes, list.size()),
            (std::vector<std::u16string>{u"C:\\a b.wav"}));
  EXPECT_TRUE(Platform::Com::DroppedWindowsPaths(kAtoms, 201, 8, bytes, list.size()).empty()) << "another type";
  EXPECT_TRUE(Platform::Com::DroppedWindowsPaths(kAtoms, 200, 32, bytes, list.size()).empty()) << "32-bit items";
}

}  // namespace
}  // namespace XdndMessagesTests
