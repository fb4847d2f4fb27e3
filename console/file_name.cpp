#include "console/file_name.hpp"

#include <array>
#include <vector>

#include "console/cp437.hpp"
#include "console/error_numbers.hpp"

namespace crform {
namespace {

struct DeviceWord {
  std::string_view word;
  ErrorNumber error;
};

// Device words, the first four characters of a name followed by ":". None
// of them can be appended to: the keyboard, screen and console only read or
// only take cursor output, the printers are not there, and this program has
// no serial ports (COM1 and COM2 are as unavailable as the pipe).
constexpr std::array<DeviceWord, 9> kDeviceWords = {{
    {"KYBD", ErrorNumber::badFileMode},
    {"SCRN", ErrorNumber::badFileMode},
    {"CONS", ErrorNumber::badFileMode},
    {"LPT1", ErrorNumber::badFileMode},
    {"LPT2", ErrorNumber::badFileMode},
    {"LPT3", ErrorNumber::badFileMode},
    {"PIPE", ErrorNumber::deviceUnavailable},
    {"COM1", ErrorNumber::deviceUnavailable},
    {"COM2", ErrorNumber::deviceUnavailable},
}};

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool forbidden(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c < 0x20) return true;
  constexpr std::string_view kForbidden = "\"+,:;<=>[]|";
  return kForbidden.find(ch) != std::string_view::npos;
}

bool separator(char c) {
  return c == '\\' || c == '/';
}

// Shapes one component (already upper-cased, neither "." nor "..") to a base
// name of up to eight characters and an extension of up to three. A ninth
// character before any dot gets a dot put in front of it; a second dot, the
// inserted one included, is a bad name.
std::optional<Text> shapeComponent(std::string_view raw) {
  if (!raw.empty() && raw.front() == '.') return std::nullopt;
  Text base;
  Text extension;
  bool dotted = false;
  for (char c : raw) {
    if (c == '.') {
      if (dotted) return std::nullopt;
      dotted = true;
    } else if (!dotted) {
      if (base.size() < 8) {
        base += c;
      } else {
        dotted = true;
        extension += c;
      }
    } else if (extension.size() < 3) {
      extension += c;
    }
  }
  return extension.empty() ? base : base + "." + extension;
}

// A component as the host spells it: readable in a file manager.
std::string hostSpelling(std::string_view component) {
  std::string out;
  for (char ch : component) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += cp437::utf8(cp437::toUnicode(c));
    }
  }
  return out;
}

}  // namespace

FormedName formFileName(std::string_view name, char currentDrive,
                        const CurrentDirectoryOf& currentDirectory) {
  FormedName formed;
  auto fail = [&](ErrorNumber error) {
    formed.error = error;
    return formed;
  };

  if (name.empty()) return fail(ErrorNumber::badFileNameOrNumber);

  if (name.size() >= 5 && name[4] == ':') {
    Text word;
    for (char c : name.substr(0, 4)) word += upper(c);
    for (const DeviceWord& device : kDeviceWords) {
      if (device.word == word) return fail(device.error);
    }
  }

  char drive = currentDrive;
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = upper(name[0]);
    rest.remove_prefix(2);
  }

  Text path;
  if (rest.empty() || !separator(rest.front())) {
    const std::optional<Text> directory = currentDirectory(drive);
    if (!directory) return fail(ErrorNumber::deviceUnavailable);
    path = *directory;
  }
  path += rest;

  // Each byte is checked and upper-cased; the path is then taken apart at the
  // separators. Empty pieces (the one before the leading separator, doubled
  // separators) are dropped like "."; an empty or "." last piece leaves the
  // name naming a directory, which the host then refuses to open as a file.
  for (char& c : path) {
    if (forbidden(c)) return fail(ErrorNumber::badFileName);
    c = upper(c);
  }

  std::vector<Text> components;
  bool namesDirectory = false;  // the last component is empty, ".", or ".."
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !separator(path[end])) ++end;
    const bool last = end >= path.size();
    const std::string_view piece = std::string_view(path).substr(start, end - start);
    if (piece.empty() || piece == ".") {
      namesDirectory = last;
    } else if (piece == "..") {
      if (components.empty()) return fail(ErrorNumber::badFileName);
      components.pop_back();
      namesDirectory = last;
    } else {
      std::optional<Text> shaped = shapeComponent(piece);
      if (!shaped) return fail(ErrorNumber::badFileName);
      components.push_back(std::move(*shaped));
      namesDirectory = false;
    }
    if (last) break;
    start = end + 1;
  }

  if (!namesDirectory && !components.empty()) {
    const Text& file = components.back();
    if (file.find_first_of("*?") != Text::npos) return fail(ErrorNumber::badFileName);
  }

  // A name that ends at a directory keeps its final "\"; on the host the
  // directory itself is ".".
  Text fullName = Text(1, drive) + ":\\";
  std::string hostPath;
  for (const Text& component : components) {
    if (&component != &components.front()) {
      fullName += '\\';
      hostPath += '/';
    }
    fullName += component;
    hostPath += hostSpelling(component);
  }
  if (namesDirectory && !components.empty()) {
    fullName += '\\';
    hostPath += '/';
  }
  if (namesDirectory) hostPath += '.';
  formed.fullName = std::move(fullName);
  formed.host = HostName{drive, std::move(hostPath)};
  if (formed.fullName.size() > kMaxFullNameLength) return fail(ErrorNumber::badFileName);
  return formed;
}

}  // namespace crform
