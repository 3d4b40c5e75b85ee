#pragma once

#include <cstddef>
#include <string_view>

namespace corvantis {

// The code page 437 code of a Unicode character, or 0 where it has none.
// Control characters have none: a host gives those keys by name.
unsigned char CodePage437(char32_t character);

// The first character of `utf8` and its length in bytes; 0 with the length
// of the broken sequence where it is not valid UTF-8, nothing for an empty
// string.
struct Decoded {
  char32_t character = 0;
  std::size_t length = 0;
};
Decoded FirstCharacter(std::string_view utf8);

}  // namespace corvantis
