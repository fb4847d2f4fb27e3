/*
 * Turns events into stamped lines and appends them to a file. write() reads the real-time clock,
 * has line() build the finished text with isoLocalTime(), and passes it to the descriptor that
 * open() obtained and the destructor closes; without a descriptor it returns before any of that.
 */
#include "platform/door/door_log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/door/quoted.hpp"

namespace crform::platform::door {

DoorLog::~DoorLog() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedLog DoorLog::open(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    // Kept before the message is built: the string work may change errno.
    const int error = errno;
    return {nullptr, "cannot open the log " + quotedForMessage(path) + ": " + std::strerror(error)};
  }
  return {std::unique_ptr<DoorLog>(new DoorLog(fd)), {}};
}

std::string isoLocalTime(const timespec& at) {
  tm local{};
  const time_t seconds = at.tv_sec;
  if (::localtime_r(&seconds, &local) == nullptr) return "?";
  char date[32];
  char offset[8];
  if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0) return "?";
  if (std::strftime(offset, sizeof offset, "%z", &local) != 5) return "?";
  char text[64];
  // Offset +0100 is split into +01 and 00, giving +01:00, which needs the five characters checked
  // above.
  std::snprintf(text, sizeof text, "%s.%03ld%.3s:%.2s", date, at.tv_nsec / 1000000, offset,
                offset + 3);
  return text;
}

std::string DoorLog::line(std::string_view event, const timespec& at) const {
  std::string text = isoLocalTime(at);
  text += " node ";
  text += node_ ? std::to_string(*node_) : "-";
  text += ": ";
  text += event;
  // One line whatever the event holds: its own line ends become spaces.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since a plain char can be negative: UTF-8 bytes from 0x80 up would then count as
    // below 0x20 and be blanked.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) text[i] = ' ';
  }
  if (text.size() > kMaxLogLine - 1) text.resize(kMaxLogLine - 1);
  text += '\n';
  return text;
}

void DoorLog::write(std::string_view event) const {
  if (fd_ < 0) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string text = line(event, now);
  // One write: O_APPEND puts it whole at the end, whoever else appends.
  ssize_t written;
  do {
    written = ::write(fd_, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
}

}  // namespace crform::platform::door
