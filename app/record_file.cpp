/*
 * Appends one application to a file named by the handle: the opening call must come first, since
 * the writing call uses that channel and closes it at the end.
 */
#include "app/record_file.hpp"

#include "console/file_channels.hpp"
#include "console/program_end.hpp"

namespace crform {
namespace {

// ".." is refused anywhere, so "a..b" fails too, while an empty handle passes.
bool plainFileName(const Text& handle) {
  return handle.find_first_of("\\/:") == Text::npos && handle.find("..") == Text::npos;
}

}  // namespace

void openRecordFile(FileChannels& channels, const Text& handle) {
  if (!plainFileName(handle)) fatalError(ErrorNumber::badFileName);
  channels.openForAppend(handle, kRecordChannel);
}

void writeApplicationRecord(FileChannels& channels, Application& a) {
  for (std::size_t i = 0; i < kRecordLabels.size(); ++i) a.recordLabels[i] = Text(kRecordLabels[i]);
  // Index i here must belong to label i; streetAddress and nodeCount are not written.
  const std::array<const Text*, 14> values = {
      &a.handle,        &a.realName,  &a.voicePhone, &a.dataPhone,        &a.city,
      &a.stateProvince, &a.zipCode,   &a.age,        &a.paysLongDistance, &a.yearsCalling,
      &a.references,    &a.runsBoard, &a.boardName,  &a.boardNumber,
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    channels.writeQuotedLine(kRecordChannel, a.recordLabels[i] + *values[i]);
  }
  channels.close({kRecordChannel});
}

}  // namespace crform
