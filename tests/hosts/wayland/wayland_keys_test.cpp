// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland host's keys through keymaps compiled from layouts' names, as
// a compositor would send them: what layouts, AltGr, dead keys, the keypad
// and held keys give. The keys every host gives alike are in
// tests/hosts/same_keys_test.cpp.

#include "hosts/wayland/wayland_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/pc_keyboard.h"
#include "tests/hosts/wayland/xkb_presses.h"

namespace corvantis {
namespace {

using testing_keys::XkbKeyboard;
using testing_keys::XkbPress;
using Keys = std::vector<std::string>;

std::string Cp437(char32_t character) {
  return std::string(1, static_cast<char>(Cp437FromUnicode(character)));
}

TEST(XkbKeys, LayoutsGiveTheirCharactersAndChordsCountByTheKey) {
  const struct {
    const char* name;
    const char* layout;
    const char* variant;
    XkbPress press;
    Keys keys;
  } cases[] = {
      {"AZERTY's first letter", "fr", "", {KEY_Q}, {"a"}},
      {"Alt with it is Alt+A", "fr", "", {KEY_Q, {KEY_LEFTALT}}, {AltCharacterKeyCode('a')}},
      {"German AltGr+Q types @, not Alt+Q", "de", "", {KEY_Q, {KEY_RIGHTALT}}, {"@"}},
      {"German sharp s", "de", "", {KEY_MINUS}, {Cp437(U'\u00DF')}},
      {"US Right Alt is Alt", "us", "", {KEY_Q, {KEY_RIGHTALT}}, {AltCharacterKeyCode('q')}},
      {"Cyrillic letter", "ru", "", {KEY_C}, {}},  // no code page 437 character
      {"Ctrl with a Cyrillic letter counts by its place",
       "ru",
       "",
       {KEY_C, {KEY_LEFTCTRL}},
       {CtrlCharacterKeyCode('c')}},
      {"Alt with a Cyrillic letter", "ru", "", {KEY_Q, {KEY_LEFTALT}}, {AltCharacterKeyCode('q')}},
      {"Ctrl with a key of no code gives nothing", "us", "", {KEY_1, {KEY_LEFTCTRL}}, {}},
      {"Alt with a character of no code gives nothing",
       "de",
       "",
       {KEY_SEMICOLON, {KEY_LEFTALT}},
       {}},
      {"Ctrl+Pause is Break", "us", "", {KEY_PAUSE, {KEY_LEFTCTRL}}, {BreakKey()}},
      {"Pause alone gives nothing", "us", "", {KEY_PAUSE}, {}},
      {"Shift alone gives nothing", "us", "", {KEY_LEFTSHIFT}, {}},
      {"keypad Enter",
       "us",
       "",
       {KEY_KPENTER},
       {ControlKeyCode(ControlKey::kEnter, KeyModifier::kNone)}},
      {"Num Lock off: the keypad's 8 is Up",
       "us",
       "",
       {KEY_KP8},
       {EditingKeyCode(EditingKey::kUp, KeyModifier::kNone)}},
  };
  for (const auto& c : cases) {
    XkbKeyboard keyboard(c.layout, c.variant);
    ASSERT_TRUE(keyboard.Keys().HasKeymap()) << c.layout;
    EXPECT_EQ(keyboard.Press(c.press).keys, c.keys) << c.name;
  }
}

TEST(XkbKeys, NumLockMakesTheKeypadTypeDigits) {
  XkbKeyboard keyboard("us");
  keyboard.Key(KEY_NUMLOCK, true);
  keyboard.Key(KEY_NUMLOCK, false);
  EXPECT_EQ(keyboard.Type({{KEY_KP8}, {KEY_KPDOT}}), (Keys{"8", "."}));
}

TEST(XkbKeys, DeadKeysComposeWithTheNextKeyInALocaleThatHasThem) {
  XkbKeyboard keyboard("us", "intl", "en_US.UTF-8");
  // ' then e: e acute; ' then space: the apostrophe itself.
  EXPECT_EQ(keyboard.Type({{KEY_APOSTROPHE}, {KEY_E}}), (Keys{Cp437(U'\u00E9')}));
  EXPECT_EQ(keyboard.Type({{KEY_APOSTROPHE}, {KEY_SPACE}}), (Keys{"'"}));
  // Without compose sequences the dead key gives nothing and the letter itself.
  XkbKeyboard plain("us", "intl", "");
  EXPECT_EQ(plain.Type({{KEY_APOSTROPHE}, {KEY_E}}), (Keys{"e"}));
}

TEST(XkbKeys, AltEnterTogglesOnceAndTypesNothing) {
  XkbKeyboard keyboard("us");
  const XkbPress altEnter{KEY_ENTER, {KEY_LEFTALT}};
  const XkbKeyPress pressed = keyboard.Press(altEnter);
  EXPECT_TRUE(pressed.togglesFullScreen);
  EXPECT_TRUE(pressed.keys.empty());
  // Held down, it does not toggle again.
  EXPECT_FALSE(keyboard.Press(altEnter, true).togglesFullScreen);
  EXPECT_FALSE(keyboard.Press({KEY_ENTER}).togglesFullScreen);
}

TEST(XkbKeys, LettersRepeatAndModifiersDoNot) {
  XkbKeyboard keyboard("us");
  EXPECT_TRUE(keyboard.Press({KEY_S}).repeats);
  EXPECT_FALSE(keyboard.Press({KEY_LEFTSHIFT}).repeats);
  // A repeat types the key again.
  EXPECT_EQ(keyboard.Press({KEY_S}, true).keys, (Keys{"s"}));
}

TEST(XkbKeys, AKeymapThatDoesNotCompileGivesNoKeys) {
  XkbKeys keys;
  EXPECT_FALSE(keys.SetKeymap("xkb_keymap { not a keymap"));
  EXPECT_FALSE(keys.HasKeymap());
  EXPECT_TRUE(keys.Press(KEY_Q).keys.empty());
  // A good one after it works.
  EXPECT_TRUE(keys.SetKeymapFromNames("us"));
  EXPECT_EQ(keys.Press(KEY_Q).keys, (Keys{"q"}));
}

TEST(XkbKeys, TheKeymapAsTextIsReadToItsLength) {
  XkbKeyboard source("us");
  char* text = xkb_keymap_get_as_string(source.Keys().Keymap(), XKB_KEYMAP_FORMAT_TEXT_V1);
  ASSERT_NE(text, nullptr);
  std::string sent(text);
  free(text);
  XkbKeys keys;
  // As a compositor sends it: NUL-terminated, the size counting the NUL.
  EXPECT_TRUE(keys.SetKeymap(std::string_view(sent.c_str(), sent.size())));
  EXPECT_EQ(keys.Press(KEY_W).keys, (Keys{"w"}));
}

}  // namespace
}  // namespace corvantis
