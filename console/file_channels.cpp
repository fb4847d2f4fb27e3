// INTERIM: refuses every file until the real channels land.
#include "console/file_channels.hpp"

#include "console/runtime_error.hpp"

namespace crform {

namespace {
RuntimeError* gErrors = nullptr;
}

FileChannels::FileChannels(HostFiles&, RuntimeError& errors) { gErrors = &errors; }
FileChannels::~FileChannels() = default;
void FileChannels::openForAppend(std::string_view, int) { gErrors->fatalError(68); }
void FileChannels::writeQuotedLine(int, std::string_view) { gErrors->fatalError(52); }
void FileChannels::close(std::initializer_list<int>) {}
void FileChannels::closeAll() {}

}  // namespace crform
