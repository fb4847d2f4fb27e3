#include "console/file_channels.hpp"

#include <new>
#include <string>

#include "console/file_name.hpp"

namespace crform {
namespace {

// The end of text in an existing file: within its last 128 bytes, the first
// end-of-file byte that only end-of-file bytes follow (the mark, and the
// padding, of a file a DOS program wrote), else its end. A 0x1A with text
// behind it is text: a line that holds one, or bytes another program
// appended after the mark, are appended to, never written over.
constexpr char kEndOfFile = 0x1A;
constexpr std::uint64_t kEndSearchLength = 128;

// How often a file that is gone at the first write is opened again by its
// name before it counts as still missing after it was created.
constexpr int kMaxReopens = 3;

// What a disk channel holds before its first write: a record, and more.
constexpr std::size_t kHoldAtFirst = 4096;

bool validNumber(int channel) {
  return channel >= 1 && channel <= FileChannels::kMaxChannel;
}

}  // namespace

FileChannels::FileChannels(HostFiles& files) : files_(files) {}

FileChannels::~FileChannels() {
  for (auto& channel : channels_) {
    if (channel) (void)files_.close(channel->file);
  }
}

bool FileChannels::isOpen(int channel) const {
  return validNumber(channel) && channels_[static_cast<std::size_t>(channel)] != nullptr;
}

void FileChannels::openForAppend(std::string_view name, int number) {
  beforeHostCall();
  if (watch_.opening) watch_.opening(number, name);
  const FormedName formed = formFileName(
      name, files_.currentDrive(), [this](char drive) { return files_.currentDirectory(drive); });
  if (formed.error != ErrorNumber::none) fatalError(formed.error);
  if (!validNumber(number)) fatalError(ErrorNumber::badFileNameOrNumber);
  if (isOpen(number)) fatalError(ErrorNumber::fileAlreadyOpen);
  for (const auto& other : channels_) {
    if (other && other->fullName == formed.fullName) fatalError(ErrorNumber::fileAlreadyOpen);
  }

  const HostFiles::Opened opened = openByName(formed.host);
  if (opened.error != ErrorNumber::none) fatalError(opened.error);

  std::unique_ptr<Channel> channel(new (std::nothrow) Channel);
  if (!channel) {
    (void)files_.close(opened.file);
    fatalError(ErrorNumber::outOfMemory);
  }
  channel->fullName = formed.fullName;
  channel->host = formed.host;
  channel->file = opened.file;
  channel->characterDevice = opened.characterDevice;
  auto& slot = channels_[static_cast<std::size_t>(number)];
  slot = std::move(channel);

  if (slot->characterDevice) {
    check(number, files_.useRawTransfer(slot->file));
  } else {
    FileEnd end;
    check(number, findEnd(slot->file, end));
    slot->position = end.position;
    slot->held.reserve(kHoldAtFirst);
  }
}

HostFiles::Opened FileChannels::openByName(const HostName& host) {
  HostFiles::Opened opened = files_.openReadWrite(host);
  if (opened.error == ErrorNumber::fileNotFound) {
    opened = files_.create(host);
    // Another run may have created it in between; open that one. If the name
    // is still no file (a link to nowhere, say), the file is still missing
    // after it was created.
    if (opened.error == ErrorNumber::fileAlreadyExists) opened = files_.openReadWrite(host);
  }
  return opened;
}

ErrorNumber FileChannels::findEnd(HostFile file, FileEnd& end) {
  end = FileEnd{};
  if (const ErrorNumber error = files_.size(file, end.size); error != ErrorNumber::none)
    return error;
  end.position = end.size;
  if (end.size == 0) return ErrorNumber::none;
  const std::uint64_t start = end.size > kEndSearchLength ? end.size - kEndSearchLength : 0;
  if (const ErrorNumber error = files_.seek(file, start); error != ErrorNumber::none) return error;
  std::string tail;
  const ErrorNumber error = files_.read(file, static_cast<std::size_t>(end.size - start), tail);
  if (error != ErrorNumber::none) return error;
  const auto lastText = tail.find_last_not_of(kEndOfFile);
  const std::size_t at = lastText == std::string::npos ? 0 : lastText + 1;
  if (at < tail.size()) {
    end.position = start + at;
    end.behind = tail.substr(at);
  }
  return ErrorNumber::none;
}

void FileChannels::writeQuotedLine(int number, std::string_view text) {
  if (!isOpen(number)) fatalError(ErrorNumber::badFileNameOrNumber);
  Channel& channel = *channels_[static_cast<std::size_t>(number)];
  putByte(number, channel, '"');
  for (char c : text) putByte(number, channel, c);
  putByte(number, channel, '"');
  putByte(number, channel, '\r');
  putByte(number, channel, '\n');
}

// A device takes each byte as it comes; a disk channel holds it, writing
// what it holds first when that has come to the limit.
void FileChannels::putByte(int number, Channel& channel, char byte) {
  if (channel.characterDevice) {
    toDevice(number, channel, std::string_view(&byte, 1));
    return;
  }
  if (channel.held.size() == kHoldLimit) flush(number, channel);
  channel.held.push_back(byte);
}

void FileChannels::flush(int number, Channel& channel) {
  if (channel.held.empty()) return;
  beforeHostCall();
  if (!channel.locked && !channel.characterDevice) lockAtItsName(number, channel);
  if (channel.characterDevice) {
    // The name led to a device by the time of the write: it takes the bytes
    // held for the file.
    toDevice(number, channel, channel.held);
    channel.held.clear();
    return;
  }
  const ErrorNumber written = files_.write(channel.file, channel.held);
  if (written != ErrorNumber::none) putBack(channel);
  check(number, written);
  channel.position += channel.held.size();
  channel.written += channel.held.size();
  channel.held.clear();
}

void FileChannels::toDevice(int number, Channel& channel, std::string_view bytes) {
  beforeHostCall();
  const HostFiles::Waited written = files_.writeToDevice(channel.file, bytes, stopAsked_);
  if (written.stopRequested) {
    release(number);
    endProgram();
  }
  check(number, written.error);
  channel.written += bytes.size();
}

void FileChannels::lockAtItsName(int number, Channel& channel) {
  for (int reopened = 0;; ++reopened) {
    // The position found at open may be stale: another run may have
    // appended to the file meanwhile. Under the lock it is found again, and
    // from here to the close no one else writes.
    const HostFiles::Locked locked = files_.lock(channel.file, stopAsked_);
    if (locked.stopRequested) {
      release(number);
      endProgram();
    }
    check(number, locked.error);
    const ErrorNumber where = files_.stillAt(channel.file, channel.host);
    if (where == ErrorNumber::none) break;
    // A file that is gone again each time it is opened is still missing
    // after it was created (53).
    if (where != ErrorNumber::fileNotFound || reopened == kMaxReopens) check(number, where);
    // The file was removed or replaced while the channel was open: what was
    // opened is no longer where the record is looked for. Nothing was
    // written to it; the one at the name now takes the bytes.
    const HostFiles::Opened opened = openByName(channel.host);
    check(number, opened.error);
    (void)files_.close(channel.file);
    channel.file = opened.file;
    if (opened.characterDevice) {
      channel.characterDevice = true;
      check(number, files_.useRawTransfer(channel.file));
      return;
    }
  }
  FileEnd end;
  check(number, findEnd(channel.file, end));
  check(number, files_.seek(channel.file, end.position));
  channel.position = channel.appendedFrom = end.position;
  channel.oldSize = end.size;
  channel.oldBytes = std::move(end.behind);
  channel.locked = true;
}

// Best effort: when the file cannot be put back either, the write's own
// failure is still the one reported.
void FileChannels::putBack(const Channel& channel) {
  if (files_.setSize(channel.file, channel.oldSize) != ErrorNumber::none) return;
  if (channel.oldBytes.empty()) return;
  if (files_.seek(channel.file, channel.appendedFrom) != ErrorNumber::none) return;
  (void)files_.write(channel.file, channel.oldBytes);
}

void FileChannels::close(std::initializer_list<int> numbers) {
  for (int number : numbers) {
    if (isOpen(number)) closeChannel(number);
  }
}

void FileChannels::closeAll() {
  for (int number = 1; number <= kMaxChannel; ++number) {
    if (isOpen(number)) closeChannel(number);
  }
}

void FileChannels::closeChannel(int number) {
  beforeHostCall();
  auto& slot = channels_[static_cast<std::size_t>(number)];
  flush(number, *slot);
  if (slot->locked) {
    // Bytes were written: they reach the medium before the file closes.
    const ErrorNumber synced = files_.sync(slot->file);
    if (synced != ErrorNumber::none) putBack(*slot);
    check(number, synced);
  }
  const HostFile file = slot->file;
  const Text fullName = std::move(slot->fullName);
  const std::uint64_t written = slot->written;
  slot.reset();
  if (const ErrorNumber error = files_.close(file); error != ErrorNumber::none) fatalError(error);
  if (watch_.closed) watch_.closed(number, fullName, written);
}

void FileChannels::release(int number) {
  auto& slot = channels_[static_cast<std::size_t>(number)];
  if (slot) {
    (void)files_.close(slot->file);
    slot.reset();
  }
}

void FileChannels::check(int number, ErrorNumber answer, CallSite where) {
  if (answer == ErrorNumber::none) return;
  release(number);
  fatalError(answer, where);
}

}  // namespace crform
