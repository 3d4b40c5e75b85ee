// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/wayland/wayland_keys.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <optional>

#include "hosts/environment.h"
#include "platform/keyboard.h"
#include "platform/pc_keyboard.h"
#include "platform/utf8.h"

namespace corvantis {

namespace {

// Linux input codes are xkb's keycodes less 8, a relic of X11 that the
// protocol keeps.
constexpr std::uint32_t kKeycodeOffset = 8;

// The cursor and editing keys, on the keypad too, where the keymap gives the
// keypad their keysyms (Num Lock off, or Shift with it on).
struct NavigationKey {
  xkb_keysym_t sym;
  xkb_keysym_t keypadSym;
  EditingKey key;
};
constexpr std::array<NavigationKey, 10> kNavigationKeys = {{
    {XKB_KEY_Up, XKB_KEY_KP_Up, EditingKey::kUp},
    {XKB_KEY_Down, XKB_KEY_KP_Down, EditingKey::kDown},
    {XKB_KEY_Left, XKB_KEY_KP_Left, EditingKey::kLeft},
    {XKB_KEY_Right, XKB_KEY_KP_Right, EditingKey::kRight},
    {XKB_KEY_Home, XKB_KEY_KP_Home, EditingKey::kHome},
    {XKB_KEY_End, XKB_KEY_KP_End, EditingKey::kEnd},
    {XKB_KEY_Prior, XKB_KEY_KP_Prior, EditingKey::kPageUp},
    {XKB_KEY_Next, XKB_KEY_KP_Next, EditingKey::kPageDown},
    {XKB_KEY_Insert, XKB_KEY_KP_Insert, EditingKey::kInsert},
    {XKB_KEY_Delete, XKB_KEY_KP_Delete, EditingKey::kDelete},
}};

bool IsEnter(xkb_keysym_t sym) { return sym == XKB_KEY_Return || sym == XKB_KEY_KP_Enter; }

// The result has three meanings for Press: a code is the key to give, an empty string is a key
// handled here that gives nothing, and nullopt sends the keysym on to the character handling.
std::optional<std::string> SpecialKey(xkb_keysym_t sym, KeyModifier modifier) {
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) {
    return FunctionKeyCode(static_cast<int>(sym - XKB_KEY_F1) + 1, modifier);
  }
  // Ctrl+Alt with a function key switches consoles in the usual keymaps.
  if (sym >= XKB_KEY_XF86Switch_VT_1 && sym <= XKB_KEY_XF86Switch_VT_12) {
    return FunctionKeyCode(static_cast<int>(sym - XKB_KEY_XF86Switch_VT_1) + 1, modifier);
  }
  for (const NavigationKey& key : kNavigationKeys) {
    if (sym == key.sym || sym == key.keypadSym) return EditingKeyCode(key.key, modifier);
  }
  if (IsEnter(sym)) return ControlKeyCode(ControlKey::kEnter, modifier);
  switch (sym) {
    case XKB_KEY_Escape:
      return ControlKeyCode(ControlKey::kEscape, modifier);
    case XKB_KEY_BackSpace:
      return ControlKeyCode(ControlKey::kBackspace, modifier);
    case XKB_KEY_Tab:
    // Shift+Tab has this keysym of its own in the usual keymaps; both count as Tab, and `modifier`
    // tells them apart.
    case XKB_KEY_ISO_Left_Tab:
      return ControlKeyCode(ControlKey::kTab, modifier);
    case XKB_KEY_Pause:
    case XKB_KEY_Break:
      // Without Ctrl the empty string still claims the key, so that Press stops there instead of
      // looking for a character.
      return modifier == KeyModifier::kCtrl ? BreakKey() : std::string();
    default:
      return std::nullopt;
  }
}

// The character a keysym of the key's first level stands for, lower case,
// where it is ASCII; 0 otherwise.
char AsciiOf(xkb_keysym_t sym) {
  const std::uint32_t c = xkb_keysym_to_utf32(xkb_keysym_to_lower(sym));
  return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : 0;
}

// xkb answers -1 for a modifier name the keymap does not have, so the test is for more than 0 and
// not for nonzero. Effective takes in depressed, latched and locked modifiers alike.
bool ModifierActive(xkb_state* state, const char* name) {
  return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// A character for which Cp437FromUnicode gives a negative value is dropped without a substitute,
// so a press may yield no key.
void AddCharacter(std::vector<std::string>& keys, char32_t character) {
  const int code = Cp437FromUnicode(character);
  if (code >= 0) keys.emplace_back(1, static_cast<char>(code));
}

}  // namespace

// Failure is not reported here: without a context every keymap load gives false, and without a
// compose table `compose_` stays null and Text takes each key's character directly.
XkbKeys::XkbKeys(const std::string& composeLocale)
    : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
  if (context_ == nullptr || composeLocale.empty()) return;
  composeTable_ = xkb_compose_table_new_from_locale(context_, composeLocale.c_str(),
                                                    XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (composeTable_ != nullptr) {
    compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
  }
}

// The unref functions accept null, so this also holds for an object whose context, keymap or
// compose table was not made.
XkbKeys::~XkbKeys() {
  SetKeymapObject(nullptr);
  xkb_compose_state_unref(compose_);
  xkb_compose_table_unref(composeTable_);
  xkb_context_unref(context_);
}

std::string XkbKeys::EnvironmentLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char* value = EnvironmentValue(name)) return value;
  }
  return "C";
}

// Takes over the caller's reference to `keymap`, which may be null, and releases the old pair. The
// new state starts with no modifiers and group 0 until SetModifiers is called. A sequence begun
// under the old keymap is dropped.
void XkbKeys::SetKeymapObject(xkb_keymap* keymap) {
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  // If this fails, `keymap_` is set while `state_` is null; HasKeymap and Press therefore go by
  // `state_`.
  state_ = keymap != nullptr ? xkb_state_new(keymap) : nullptr;
  Reset();
}

bool XkbKeys::SetKeymap(std::string_view text) {
  xkb_keymap* keymap =
      context_ == nullptr
          ? nullptr
          : xkb_keymap_new_from_buffer(context_, text.data(), text.size(),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  SetKeymapObject(keymap);
  return HasKeymap();
}

bool XkbKeys::SetKeymapFromNames(const std::string& layout, const std::string& variant,
                                 const std::string& options) {
  // The parameter has to be a reference: the pointer returned is into the caller's own string,
  // which lives until the keymap is compiled, while a copy would be gone when the lambda returns.
  const auto name = [](const std::string& value) {
    return value.empty() ? nullptr : value.c_str();
  };
  const xkb_rule_names names{nullptr, nullptr, name(layout), name(variant), name(options)};
  SetKeymapObject(context_ == nullptr
                      ? nullptr
                      : xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  return HasKeymap();
}

void XkbKeys::SetModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                           std::uint32_t group) {
  // The compositor sends one group that already combines the layout's parts, so it goes in as the
  // locked layout, with the depressed and latched layouts 0. Modifiers that come while there is no
  // keymap are not kept.
  if (state_ != nullptr) xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

void XkbKeys::Reset() {
  if (compose_ != nullptr) xkb_compose_state_reset(compose_);
}

// Tries the press in a fixed order: Alt+Enter, keys with codes of their own, Ctrl or Alt with a
// character, then plain text. The first that claims it ends the search. The key itself does not
// change the xkb state, whose modifiers come from SetModifiers alone.
XkbKeyPress XkbKeys::Press(std::uint32_t inputCode, bool repeated) {
  XkbKeyPress pressed;
  if (state_ == nullptr) return pressed;
  // The A key's input code 30 becomes keycode 38.
  const xkb_keycode_t keycode = inputCode + kKeycodeOffset;
  pressed.repeats = xkb_keymap_key_repeats(keymap_, keycode) != 0;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, keycode);
  const bool alt = ModifierActive(state_, XKB_MOD_NAME_ALT);
  const bool ctrl = ModifierActive(state_, XKB_MOD_NAME_CTRL);
  const KeyModifier modifier =
      StrongestModifier(ModifierActive(state_, XKB_MOD_NAME_SHIFT), ctrl, alt);
  // Has to come before SpecialKey, which would claim Enter. A held key's repeat also returns here,
  // without toggling and without giving a key.
  if (IsEnter(sym) && alt) {
    pressed.togglesFullScreen = !repeated;
    return pressed;
  }
  // These keys return before Text, so they are not fed to the compose state.
  if (std::optional<std::string> key = SpecialKey(sym, modifier)) {
    if (!key->empty()) pressed.keys.push_back(std::move(*key));
    return pressed;
  }
  if (modifier == KeyModifier::kCtrl || modifier == KeyModifier::kAlt) {
    // Alt or Ctrl with a character key counts by the key's first level, a
    // letter by its place where the layout has no Latin letter there; a key
    // without a code of its own gives nothing, not its character.
    const xkb_keysym_t* syms = nullptr;
    // The layout in effect for this key, which xkb brings into the range of the layouts the key
    // has; level 0 is then the key without Shift or other level modifiers.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms);
    char character = count > 0 ? AsciiOf(syms[0]) : 0;
    // Any first-level character other than a to z gives way to the letter of the key's place, if
    // it has one. A Cyrillic letter makes AsciiOf return 0 and is replaced this way; where the
    // place has no letter, a digit or sign stays as it is.
    if (!(character >= 'a' && character <= 'z')) {
      const char letter = LetterOfScanCode(static_cast<int>(inputCode));
      if (letter != 0) character = letter;
    }
    std::string code = modifier == KeyModifier::kAlt ? AltCharacterKeyCode(character)
                                                     : CtrlCharacterKeyCode(character);
    // A character of 0 means that neither the layout nor the place gave one, so whatever code was
    // looked up for it is discarded.
    if (character != 0 && !code.empty()) pressed.keys.push_back(std::move(code));
    return pressed;
  }
  pressed.keys = Text(keycode, sym);
  return pressed;
}

// The character the key types, through the compose sequences: a dead key
// gives nothing by itself and its character with the next key.
std::vector<std::string> XkbKeys::Text(std::uint32_t keycode, std::uint32_t keysym) {
  std::vector<std::string> keys;
  // xkb ignores modifier keysyms here, so pressing Shift between a dead key and its letter leaves
  // the sequence standing. The status is read only for an accepted keysym; otherwise an ignored
  // one would be judged by the status of an earlier key.
  if (compose_ != nullptr &&
      xkb_compose_state_feed(compose_, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(compose_)) {
      case XKB_COMPOSE_COMPOSING:
        return keys;
      // The key that breaks a sequence is used up with it and types nothing; after the reset the
      // next key starts afresh.
      case XKB_COMPOSE_CANCELLED:
        xkb_compose_state_reset(compose_);
        return keys;
      case XKB_COMPOSE_COMPOSED: {
        std::array<char, 64> text{};
        const int length = xkb_compose_state_get_utf8(compose_, text.data(), text.size());
        // The reset clears the composed result, so it has to follow the copy into `text`.
        xkb_compose_state_reset(compose_);
        const std::string_view composed(text.data(), static_cast<std::size_t>(std::max(length, 0)));
        // NextUtf8Character moves `at` past what it read, hence no step in the loop header. A
        // sequence may compose several characters, each of which becomes a key of its own.
        for (std::size_t at = 0; at < composed.size();) {
          AddCharacter(keys, NextUtf8Character(composed, at));
        }
        return keys;
      }
      case XKB_COMPOSE_NOTHING:
        break;
    }
  }
  // Reached without a compose table, for an ignored keysym, or when the key belongs to no
  // sequence. The character is read from the state, so Shift, Caps Lock and the layout are already
  // applied.
  AddCharacter(keys, static_cast<char32_t>(xkb_state_key_get_utf32(state_, keycode)));
  return keys;
}

}  // namespace corvantis
