// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The Wayland host's keys: key presses read through the keymap the
// compositor sends (xkbcommon) as the PC keyboard's keys
// (platform/pc_keyboard.h gives each key's code), the same keys the X11
// window gives. Needs no compositor: a keymap compiled from names does as
// well as one sent.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace corvantis {

// What one press gives: the keys for the keyboard buffer (none, one, or a
// character composed of earlier presses too), whether it is Alt+Enter (the
// host's own, which gives no key), and whether holding it repeats it.
struct XkbKeyPress {
  std::vector<std::string> keys;
  bool togglesFullScreen = false;
  bool repeats = false;
};

class XkbKeys {
 public:
  // `composeLocale`: whose dead keys and compose sequences to follow (the
  // LC_ALL, LC_CTYPE, LANG of the environment); none where empty or where
  // the locale has no compose table.
  explicit XkbKeys(const std::string& composeLocale = "C");
  ~XkbKeys();
  XkbKeys(const XkbKeys&) = delete;
  XkbKeys& operator=(const XkbKeys&) = delete;

  // A keymap in xkb's text form, as the compositor sends it. A keymap that
  // does not compile leaves no keymap: no key gives anything until the next.
  bool SetKeymap(std::string_view text);
  // A keymap from rules, model, layout, variant and options; empty names
  // take the defaults.
  bool SetKeymapFromNames(const std::string& layout, const std::string& variant = {},
                          const std::string& options = {});
  bool HasKeymap() const { return state_ != nullptr; }
  xkb_keymap* Keymap() const { return keymap_; }

  // The modifiers and layout group, as the compositor serialises them.
  void SetModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                    std::uint32_t group);
  // A press of the key with this Linux input code (the protocol's key
  // number). `repeated`: held down, not pressed again (Alt+Enter does not
  // toggle again).
  XkbKeyPress Press(std::uint32_t inputCode, bool repeated = false);
  // Focus left: a sequence being composed is dropped.
  void Reset();

  // The environment's locale for compose sequences.
  static std::string EnvironmentLocale();

 private:
  void SetKeymapObject(xkb_keymap* keymap);
  std::vector<std::string> Text(std::uint32_t keycode, std::uint32_t keysym);

  xkb_context* context_;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* composeTable_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
};

}  // namespace corvantis
