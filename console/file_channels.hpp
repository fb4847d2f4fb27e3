#pragma once
// CONTRACT HEADER (to be completed by the file channels' author).

#include <initializer_list>
#include <string_view>

namespace crform {

class HostFiles;
class RuntimeError;

class FileChannels {
 public:
  // Adds closeAll() to the channel group of end steps.
  FileChannels(HostFiles& files, RuntimeError& errors);
  ~FileChannels();
  void openForAppend(std::string_view name, int channel);
  void writeQuotedLine(int channel, std::string_view text);
  void close(std::initializer_list<int> channels);
  void closeAll();
};

}  // namespace crform
