#include "platform/door/drop_file.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/door/quoted.hpp"

namespace crform::platform::door {
namespace {

// The lines of the file, each without its line end and the spaces and tabs
// around it.
using Lines = std::vector<std::string_view>;

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// LF ends a line (the CRs before it are dropped, so CRLF and CR CR LF are
// one line end); a file without any LF is split at its CRs. A 0x1A ends the
// file, as DOS text files end.
Lines splitLines(std::string_view bytes) {
  if (const std::size_t eof = bytes.find('\x1a'); eof != std::string_view::npos) {
    bytes = bytes.substr(0, eof);
  }
  const char end = bytes.find('\n') != std::string_view::npos ? '\n' : '\r';
  Lines lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t stop = bytes.find(end, start);
    if (stop == std::string_view::npos) stop = bytes.size();
    lines.push_back(trimmed(bytes.substr(start, stop - start)));
    start = stop + 1;
  }
  return lines;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
           return up(x) == up(y);
         });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A whole number with an optional sign, as the writers print them
// ("%d", "%u"); at most 12 digits, so it always fits.
std::optional<long long> integerValue(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Seconds as CHAIN.TXT holds them: digits, and WWIV's two decimals
// ("3540.00"); the fraction is dropped.
std::optional<long long> secondsValue(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (!std::all_of(fraction.begin(), fraction.end(), isDigit)) return std::nullopt;
    text = text.substr(0, dot);
  }
  return integerValue(text);
}

// "COM0:" ... "COM9:" (DOOR.SYS line 1), "COM1" (DORINFOn.DEF line 4).
bool isComPort(std::string_view text) {
  if (!startsWithNoCase(text, "COM")) return false;
  text.remove_prefix(3);
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  return !text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), isDigit);
}

// The format a file name names: DOOR32.SYS, DOOR.SYS, DORINFO?.DEF with one
// letter or digit for the node, CHAIN.TXT; any case, the last component of
// a path.
std::optional<DropFileFormat> formatByName(std::string_view fileName) {
  if (const std::size_t slash = fileName.rfind('/'); slash != std::string_view::npos) {
    fileName.remove_prefix(slash + 1);
  }
  if (equalsNoCase(fileName, "DOOR32.SYS")) return DropFileFormat::door32Sys;
  if (equalsNoCase(fileName, "DOOR.SYS")) return DropFileFormat::doorSys;
  if (equalsNoCase(fileName, "CHAIN.TXT")) return DropFileFormat::chainTxt;
  if (fileName.size() == 12 && startsWithNoCase(fileName, "DORINFO") &&
      equalsNoCase(fileName.substr(8), ".DEF")) {
    const char node = fileName[7];
    if (isDigit(node) || (node >= 'A' && node <= 'Z') || (node >= 'a' && node <= 'z')) {
      return DropFileFormat::dorinfoDef;
    }
  }
  return std::nullopt;
}

std::string_view lineAt(const Lines& lines, int number) {
  return number <= static_cast<int>(lines.size()) ? lines[number - 1] : std::string_view();
}

bool isInteger(const Lines& lines, int number) {
  return integerValue(lineAt(lines, number)).has_value();
}

// The format the lines have, for a file whose name says nothing. Each test
// looks at what no other format has where it looks.
std::optional<DropFileFormat> formatByShape(const Lines& lines) {
  const int count = static_cast<int>(lines.size());
  if (count >= 19 && isComPort(lineAt(lines, 1))) return DropFileFormat::doorSys;
  if (count >= 12 && isComPort(lineAt(lines, 4))) return DropFileFormat::dorinfoDef;
  if (count >= 9 && count <= 13 && isInteger(lines, 1) && isInteger(lines, 2) &&
      isInteger(lines, 9)) {
    return DropFileFormat::door32Sys;
  }
  if (count >= 16 && isInteger(lines, 1) && secondsValue(lineAt(lines, 16)).has_value()) {
    return DropFileFormat::chainTxt;
  }
  return std::nullopt;
}

// Reads the lines of one format; the first fault it meets is its message.
class LineReader {
 public:
  LineReader(DropFileFormat format, const Lines& lines) : format_(format), lines_(lines) {}

  bool failed() const { return !message_.empty(); }
  const std::string& message() const { return message_; }

  bool present(int number) const { return number <= static_cast<int>(lines_.size()); }

  // The line's text; empty where the file ends before it.
  std::string_view text(int number) const { return lineAt(lines_, number); }

  // The line's text, which the door needs.
  std::string_view required(int number, std::string_view what) {
    if (!present(number)) fail(number, std::string(what) + " is missing: the file ends before it");
    return text(number);
  }

  // A whole number from first to last, which the door needs.
  long long integer(int number, std::string_view what, long long first, long long last) {
    const std::string_view value = required(number, what);
    if (failed()) return first;
    return checked(number, what, integerValue(value), value, first, last);
  }

  // A whole number from first to last where the line is there and not
  // empty; nothing where it is not.
  std::optional<long long> optionalInteger(int number, std::string_view what, long long first,
                                           long long last) {
    const std::string_view value = text(number);
    if (value.empty()) return std::nullopt;
    return checked(number, what, integerValue(value), value, first, last);
  }

  long long seconds(int number, std::string_view what) {
    const std::string_view value = required(number, what);
    if (failed()) return 0;
    return checked(number, what, secondsValue(value), value, 0, INT_MAX);
  }

  void fail(int number, const std::string& why) {
    if (failed()) return;
    message_ = std::string(formatName(format_)) + " line " + std::to_string(number) + ": " + why;
  }

  void failValue(int number, std::string_view what, std::string_view value, std::string_view why) {
    fail(number, std::string(what) + " " + quotedForMessage(value) + " " + std::string(why));
  }

 private:
  long long checked(int number, std::string_view what, std::optional<long long> parsed,
                    std::string_view value, long long first, long long last) {
    if (!parsed) {
      failValue(number, what, value, "is not a number");
      return first;
    }
    if (*parsed < first || *parsed > last) {
      failValue(number, what, value,
                "is out of range (" + std::to_string(first) + " to " + std::to_string(last) + ")");
      return first;
    }
    return *parsed;
  }

  DropFileFormat format_;
  const Lines& lines_;
  std::string message_;
};

int minutesOf(long long seconds) {
  return static_cast<int>(seconds / 60);
}

std::optional<int> rowsOf(std::optional<long long> rows) {
  if (!rows || *rows == 0) return std::nullopt;  // 0: the writer does not know
  return static_cast<int>(*rows);
}

Emulation zeroOneAnsi(long long flag) {
  return flag == 0 ? Emulation::ascii : flag == 1 ? Emulation::ansi : Emulation::other;
}

constexpr long long kMaxNode = 65535;
constexpr long long kMaxRows = 255;

// DOOR32.SYS, as each writer fills it in (see the header).
void readDoor32(LineReader& in, DropFile& file) {
  const long long commType = in.integer(1, "comm type", LLONG_MIN, LLONG_MAX);
  const long long handle = in.integer(2, "comm or socket handle", -1, INT_MAX);
  if (in.failed()) return;
  if (commType == 1) {
    in.fail(1, "comm type 1 is a serial port, which this door cannot use");
    return;
  }
  if (commType != 0 && commType != 2) {
    in.failValue(1, "comm type", in.text(1), "is not 0 (local), 1 (serial) or 2 (telnet)");
    return;
  }
  // Comm type 0, and 2 with handle -1 (ENiGMA½), are standard I/O.
  if (commType == 2 && handle >= 0) {
    file.connection = Connection::socket;
    file.socketHandle = static_cast<int>(handle);
  }
  file.bbsId = std::string(in.text(4));
  file.realName = std::string(in.text(6));
  file.alias = std::string(in.text(7));
  // WWIV's writer (bbs/dropfile.cpp, CreateDoor32SysDropFile) puts
  // 60 * GetMinutesRemainingForDropFile() on line 9 and "WWIV " and its
  // version on line 4; no other writer's id starts so.
  const bool wwiv =
      startsWithNoCase(file.bbsId, "WWIV") && (file.bbsId.size() == 4 || file.bbsId[4] == ' ');
  if (wwiv) {
    file.minutesLeft = minutesOf(in.integer(9, "seconds left", 0, INT_MAX));
  } else {
    file.minutesLeft = static_cast<int>(in.integer(9, "minutes left", 0, INT_MAX));
  }
  file.emulation = zeroOneAnsi(in.integer(10, "emulation", 0, 255));
  if (const auto node = in.optionalInteger(11, "node", 0, kMaxNode)) file.node = int(*node);
}

// DOOR.SYS: the graphics mode of line 20 and, where a writer sends ANSI
// without colour as NG, the "ANSI supported but NG mode" flag of line 39
// (Synchronet writes it so).
void readDoorSys(LineReader& in, DropFile& file) {
  if (const auto node = in.optionalInteger(4, "node", 0, kMaxNode)) file.node = int(*node);
  file.realName = std::string(in.required(10, "user name"));
  file.minutesLeft = static_cast<int>(in.integer(19, "minutes left", 0, INT_MAX));
  const std::string_view graphics = in.required(20, "graphics mode");
  if (in.failed()) return;
  if (equalsNoCase(graphics, "GR")) {
    file.emulation = Emulation::ansi;
  } else if (equalsNoCase(graphics, "NG")) {
    file.emulation = equalsNoCase(in.text(39), "Y") ? Emulation::ansi : Emulation::ascii;
  } else if (equalsNoCase(graphics, "7E")) {
    file.emulation = Emulation::other;  // 7 bits, even parity: no code page 437 glyphs
  } else {
    in.failValue(20, "graphics mode", graphics, "is not GR, NG or 7E");
  }
  file.screenRows = rowsOf(in.optionalInteger(21, "screen length", 0, kMaxRows));
  file.alias = in.text(36).empty() ? file.realName : std::string(in.text(36));
}

// DORINFOn.DEF: one name, in two lines. Synchronet upper-cases it, ENiGMA½
// writes the user name's first word in both lines; either is kept as it is.
void readDorinfo(LineReader& in, DropFile& file) {
  const std::string_view first = in.required(7, "first name");
  const std::string_view last = in.text(8);
  file.realName = std::string(first);
  if (!last.empty()) file.realName.append(" ").append(last);
  file.alias = file.realName;
  file.emulation = zeroOneAnsi(in.integer(10, "ANSI flag", 0, 255));
  file.minutesLeft = static_cast<int>(in.integer(12, "minutes left", 0, INT_MAX));
}

// CHAIN.TXT, as WWIV writes it (bbs/dropfile.cpp, create_chain_file) and
// Synchronet after it (upper case, the seconds without decimals).
void readChain(LineReader& in, DropFile& file) {
  file.alias = std::string(in.required(2, "alias"));
  file.realName = std::string(in.text(3));
  if (file.realName.empty()) file.realName = file.alias;
  file.screenRows = rowsOf(in.optionalInteger(10, "screen length", 0, kMaxRows));
  file.emulation = zeroOneAnsi(in.integer(14, "ANSI flag", 0, 255));
  file.minutesLeft = minutesOf(in.seconds(16, "seconds left"));
}

}  // namespace

std::string_view formatName(DropFileFormat format) {
  switch (format) {
    case DropFileFormat::door32Sys: return "DOOR32.SYS";
    case DropFileFormat::doorSys: return "DOOR.SYS";
    case DropFileFormat::dorinfoDef: return "DORINFOn.DEF";
    case DropFileFormat::chainTxt: return "CHAIN.TXT";
  }
  return "drop file";
}

Parsed<DropFile> parseDropFile(std::string_view bytes, std::string_view fileName) {
  std::string_view baseName = fileName;
  if (const std::size_t slash = baseName.rfind('/'); slash != std::string_view::npos) {
    baseName.remove_prefix(slash + 1);
  }
  const std::optional<DropFileFormat> named = formatByName(fileName);
  const std::string subject = named ? std::string(formatName(*named)) : quotedForMessage(baseName);
  if (bytes.size() > kMaxDropFileBytes) {
    return Parsed<DropFile>::failure(subject + ": " + std::to_string(bytes.size()) +
                                     " bytes is more than a drop file holds");
  }
  const Lines lines = splitLines(bytes);
  if (std::all_of(lines.begin(), lines.end(), [](std::string_view l) { return l.empty(); })) {
    return Parsed<DropFile>::failure(subject + ": the file is empty");
  }
  const std::optional<DropFileFormat> format = named ? named : formatByShape(lines);
  if (!format) {
    return Parsed<DropFile>::failure(
        subject +
        ": not a drop file this door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or "
        "CHAIN.TXT)");
  }

  DropFile file;
  file.format = *format;
  LineReader in(*format, lines);
  switch (*format) {
    case DropFileFormat::door32Sys: readDoor32(in, file); break;
    case DropFileFormat::doorSys: readDoorSys(in, file); break;
    case DropFileFormat::dorinfoDef: readDorinfo(in, file); break;
    case DropFileFormat::chainTxt: readChain(in, file); break;
  }
  if (in.failed()) return Parsed<DropFile>::failure(in.message());
  return Parsed<DropFile>::success(std::move(file));
}

}  // namespace crform::platform::door
