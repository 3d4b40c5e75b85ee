// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvantis {

// UTF-8 as the program reads and writes it, one set of rules both ways: a
// character is a code point up to U+10FFFF that is no surrogate
// (U+D800..U+DFFF), in the shortest of its forms. Typed text comes as UTF-8
// on every screen, and the terminal is written in it.

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// How many bytes the sequence that starts with `lead` has, 1 to 4; 0 where
// no character starts with it (a continuation byte, C0 and C1, which only
// start overlong forms, F5 to FF).
int Utf8Length(unsigned char lead);

// Whether `byte` continues a sequence.
constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The character that the whole of `sequence` is; none where it is cut off,
// longer than one character, overlong, a surrogate, above U+10FFFF, or
// starts with no lead byte.
std::optional<char32_t> DecodeUtf8(std::string_view sequence);

// Decodes the character that starts at `at` (before the end of `text`) and
// moves past it; U+FFFD where no character starts there, of which one byte
// is passed over.
char32_t NextUtf8Character(std::string_view text, std::size_t& at);

// Appends `character` in UTF-8; U+FFFD in place of a surrogate or a code
// point above U+10FFFF, which have no form.
void AppendUtf8(std::string& out, char32_t character);

}  // namespace corvantis
