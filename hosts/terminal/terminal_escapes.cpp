#include "hosts/terminal/terminal_escapes.h"

namespace corvantis {

namespace {

void AppendColour(std::string& out, std::uint32_t rgb) {
  AppendNumber(out, static_cast<int>(rgb >> 16));
  out.push_back(';');
  AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFFU));
  out.push_back(';');
  AppendNumber(out, static_cast<int>(rgb & 0xFFU));
}

}  // namespace

void AppendNumber(std::string& out, int number) {
  char digits[12];
  int count = 0;
  unsigned value = static_cast<unsigned>(number < 0 ? 0 : number);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out.push_back(digits[--count]);
}

void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out.push_back(';');
  AppendNumber(out, column + 1);
  out.push_back('H');
}

void AppendCursorForward(std::string& out, int columns) {
  out += "\x1b[";
  if (columns > 1) AppendNumber(out, columns);
  out.push_back('C');
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void ColourWriter::Cleared() {
  foregroundSet_ = false;
  backgroundSet_ = true;
  background_ = 0;
  reversed_ = false;
}

ColourWriter::ColourChange ColourWriter::ChangeFor(const TerminalCell& cell, bool reverse) const {
  ColourChange change;
  change.reverse = reverse;
  // Seen as foreground and background; reversed, they are set the other way.
  change.foreground = reverse ? cell.background : cell.foreground;
  change.background = reverse ? cell.foreground : cell.background;
  const bool foregroundSeen = reverse ? cell.symbol != kFullBlock : cell.symbol != kSpace;
  const bool backgroundSeen = reverse ? cell.symbol != kSpace : cell.symbol != kFullBlock;
  change.setForeground = foregroundSeen && (!foregroundSet_ || change.foreground != foreground_);
  change.setBackground = backgroundSeen && (!backgroundSet_ || change.background != background_);
  change.bytes = (change.setForeground ? 20 : 0) + (change.setBackground ? 20 : 0) +
                 (reverse != reversed_ ? (reverse ? 2 : 3) : 0);
  return change;
}

void ColourWriter::SetColoursFor(std::string& out, const TerminalCell& cell) {
  const ColourChange plain = ChangeFor(cell, false);
  const ColourChange swapped = ChangeFor(cell, true);
  const ColourChange& change = swapped.bytes < plain.bytes ? swapped : plain;
  const bool toggle = change.reverse != reversed_;
  if (!toggle && !change.setForeground && !change.setBackground) return;
  out += "\x1b[";
  bool first = true;
  const auto separate = [&] {
    if (!first) out.push_back(';');
    first = false;
  };
  if (toggle) {
    separate();
    out += change.reverse ? "7" : "27";
    reversed_ = change.reverse;
  }
  if (change.setForeground) {
    separate();
    out += "38;2;";
    AppendColour(out, change.foreground);
    foreground_ = change.foreground;
    foregroundSet_ = true;
  }
  if (change.setBackground) {
    separate();
    out += "48;2;";
    AppendColour(out, change.background);
    background_ = change.background;
    backgroundSet_ = true;
  }
  out.push_back('m');
}

}  // namespace corvantis
