#pragma once
// The application record file: one file per handle in the current directory,
// fourteen quoted, labelled lines appended per completed application.

#include <array>
#include <string_view>

#include "app/application.hpp"
#include "console/text.hpp"

namespace crform {

class FileChannels;

// The record file's channel, open from the review to the written record.
inline constexpr int kRecordChannel = 2;

// The labels in front of the values, in the record's order; 11 characters
// each, the colon last.
inline constexpr std::array<std::string_view, 14> kRecordLabels = {
    "Alias     :", "Real Name :", "Voice Ph  :", "Data Ph   :", "City      :",
    "State     :", "Zip Code  :", "Age       :", "Pay 4 LD? :", "Years BBSn:",
    "Reference :", "Sysop?    :", "Board Name:", "Board #   :",
};

// Opens the record file named by the handle on the record channel, for
// appending. A handle that would name anything but a plain file in the
// current directory (a "\" or "/", a colon, "..") is a bad file name (64).
void openRecordFile(FileChannels& channels, const Text& handle);

// Writes the fourteen lines (label and value) to the record channel and
// closes it.
void writeApplicationRecord(FileChannels& channels, Application& application);

}  // namespace crform
