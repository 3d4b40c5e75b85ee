// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Key presses as a compositor delivers them to the Wayland host: a key's
// input code with modifier keys held, on a keymap compiled from a layout's
// name. The modifiers go through an xkb state of the compositor's own, as
// they do in a real one, and reach the host serialised.

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "hosts/wayland/wayland_keys.h"

namespace corvantis::testing_keys {

// A key's input code and the modifier keys held for it (0 for none).
struct XkbPress {
  std::uint32_t code;
  std::array<std::uint32_t, 2> held{};
};

// The compositor's side of one keyboard: the keymap, and the modifiers its
// keys set, sent to `keys` as the protocol does.
class XkbKeyboard {
 public:
  explicit XkbKeyboard(const std::string& layout, const std::string& variant = {},
                       const std::string& locale = "C")
      : keys_(locale) {
    keys_.SetKeymapFromNames(layout, variant);
    state_ = keys_.HasKeymap() ? xkb_state_new(keys_.Keymap()) : nullptr;
  }
  ~XkbKeyboard() { xkb_state_unref(state_); }
  XkbKeyboard(const XkbKeyboard&) = delete;
  XkbKeyboard& operator=(const XkbKeyboard&) = delete;

  XkbKeys& Keys() { return keys_; }

  // A key going down or up; modifier keys change what is sent.
  void Key(std::uint32_t code, bool down) {
    if (state_ == nullptr) return;
    xkb_state_update_key(state_, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    keys_.SetModifiers(xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                       xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                       xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                       xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
  }

  // The press of `press.code` with its modifier keys held, then let go.
  XkbKeyPress Press(const XkbPress& press, bool repeated = false) {
    for (const std::uint32_t held : press.held) {
      if (held != 0) Key(held, true);
    }
    XkbKeyPress pressed = keys_.Press(press.code, repeated);
    for (const std::uint32_t held : press.held) {
      if (held != 0) Key(held, false);
    }
    return pressed;
  }

  // What a sequence of presses types.
  std::vector<std::string> Type(std::initializer_list<XkbPress> presses) {
    std::vector<std::string> typed;
    for (const XkbPress& press : presses) {
      const XkbKeyPress pressed = Press(press);
      typed.insert(typed.end(), pressed.keys.begin(), pressed.keys.end());
    }
    return typed;
  }

 private:
  XkbKeys keys_;
  xkb_state* state_ = nullptr;
};

}  // namespace corvantis::testing_keys
