#pragma once
// The error numbers and their message texts: the one table the report, line
// input, the scans and the host files all speak.

#include <string_view>

namespace crform {

// Every named error number with its text, in ascending order. The
// enumeration and messageTable below are both made from this one list, so a
// number cannot have a name without its text; the order is checked below.
// clang-format off
#define CRFORM_ERROR_NUMBERS(row) \
  row(syntaxError,                   2, "Syntax error")                   \
  row(returnWithoutGosub,            3, "RETURN without GOSUB")           \
  row(outOfData,                     4, "Out of DATA")                    \
  row(illegalFunctionCall,           5, "Illegal function call")          \
  row(overflow,                      6, "Overflow")                       \
  row(outOfMemory,                   7, "Out of memory")                  \
  row(subscriptOutOfRange,           9, "Subscript out of range")         \
  row(duplicateDefinition,          10, "Duplicate definition")           \
  row(divisionByZero,               11, "Division by zero")               \
  row(typeMismatch,                 13, "Type mismatch")                  \
  row(outOfStringSpace,             14, "Out of string space")            \
  row(stringFormulaTooComplex,      16, "String formula too complex")     \
  row(noResume,                     19, "No RESUME")                      \
  row(resumeWithoutError,           20, "RESUME without error")           \
  row(deviceTimeout,                24, "Device timeout")                 \
  row(deviceFault,                  25, "Device fault")                   \
  row(outOfPaper,                   27, "Out of paper")                   \
  row(caseElseExpected,             39, "CASE ELSE expected")             \
  row(variableRequired,             40, "Variable required")              \
  row(fieldOverflow,                50, "FIELD overflow")                 \
  row(internalError,                51, "Internal error")                 \
  row(badFileNameOrNumber,          52, "Bad file name or number")        \
  row(fileNotFound,                 53, "File not found")                 \
  row(badFileMode,                  54, "Bad file mode")                  \
  row(fileAlreadyOpen,              55, "File already open")              \
  row(fieldStatementActive,         56, "FIELD statement active")         \
  row(deviceIoError,                57, "Device I/O error")               \
  row(fileAlreadyExists,            58, "File already exists")            \
  row(badRecordLength,              59, "Bad record length")              \
  row(diskFull,                     61, "Disk full")                      \
  row(inputPastEndOfFile,           62, "Input past end of file")         \
  row(badRecordNumber,              63, "Bad record number")              \
  row(badFileName,                  64, "Bad file name")                  \
  row(tooManyFiles,                 67, "Too many files")                 \
  row(deviceUnavailable,            68, "Device unavailable")             \
  row(communicationBufferOverflow,  69, "Communication-buffer overflow")  \
  row(permissionDenied,             70, "Permission denied")              \
  row(diskNotReady,                 71, "Disk not ready")                 \
  row(diskMediaError,               72, "Disk-media error")               \
  row(advancedFeatureUnavailable,   73, "Advanced feature unavailable")   \
  row(renameAcrossDisks,            74, "Rename across disks")            \
  row(pathFileAccessError,          75, "Path/File access error")         \
  row(pathNotFound,                 76, "Path not found")                 \
  row(unprintableError,            255, "Unprintable error")              \
  /* end of the list */
// clang-format on

// An error number, 1-255. Numbers without a name of their own (ErrorNumber{100},
// say) are valid too: their text is "Unprintable error". none is no error: what
// a host file operation or a scan answers when it succeeds.
enum class ErrorNumber : int {
  none = 0,
#define CRFORM_ERROR_NAME(name, number, text) name = (number),
  CRFORM_ERROR_NUMBERS(CRFORM_ERROR_NAME)
#undef CRFORM_ERROR_NAME
};

struct ErrorMessage {
  ErrorNumber number;
  std::string_view text;
};

// Every named number with its text, in ascending order.
inline constexpr ErrorMessage messageTable[] = {
#define CRFORM_ERROR_ROW(name, number, text) {ErrorNumber::name, text},
    CRFORM_ERROR_NUMBERS(CRFORM_ERROR_ROW)
#undef CRFORM_ERROR_ROW
};

#undef CRFORM_ERROR_NUMBERS

// The rows ascend strictly (so no number has two), all within 1-255, and the
// last is 255: the text every number without a row takes.
constexpr bool messageTableInOrder() {
  int previous = 0;
  for (const ErrorMessage& m : messageTable) {
    const int n = static_cast<int>(m.number);
    if (n <= previous || n > 255 || m.text.empty()) return false;
    previous = n;
  }
  return previous == 255;
}
static_assert(messageTableInOrder(), "messageTable: rows out of order, repeated or out of range");

// The text of a number; a number without a row has the text of 255.
constexpr std::string_view messageText(ErrorNumber number) {
  for (const ErrorMessage& m : messageTable) {
    if (m.number == number) return m.text;
  }
  return messageText(ErrorNumber::unprintableError);
}

}  // namespace crform
