# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
# Turns a gzipped PSF1 console font with 8x16 glyphs into a C++ source file
# holding its first 256 glyphs. Run as: cmake -DFONT=... -DOUT=... -DWORK=... -P
if(NOT EXISTS "${FONT}")
  message(FATAL_ERROR "The console font ${FONT} is missing. It comes with "
                      "Debian's console-data package: apt-get install console-data")
endif()
execute_process(COMMAND gzip -dc "${FONT}" OUTPUT_FILE "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Could not decompress the console font ${FONT}")
endif()
file(READ "${WORK}" hex HEX)
string(LENGTH "${hex}" length)
string(SUBSTRING "${hex}" 0 4 magic)
string(SUBSTRING "${hex}" 6 2 charsize)
# PSF1: magic 36 04, a mode byte, then the glyph height in bytes.
if(NOT magic STREQUAL "3604" OR NOT charsize STREQUAL "10" OR length LESS 8200)
  message(FATAL_ERROR "${FONT} is not a PSF font of 8x16 glyphs")
endif()
string(SUBSTRING "${hex}" 8 8192 glyphs)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${glyphs}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from ${FONT} at build time.\n"
                    "#include \"platform/font.h\"\n\n"
                    "namespace corvantis {\n\n"
                    "const std::array<std::uint8_t, kGlyphCount * kGlyphRows> kFont8x16 = {\n    "
                    "${bytes}\n};\n\n}  // namespace corvantis\n")
