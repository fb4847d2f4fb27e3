#include "tests/test_applicant.hpp"

namespace crform::testing {
namespace {

std::string recordLine(const std::string& label, const std::string& value) {
  return "\"" + label + value + "\"\r\n";
}

}  // namespace

std::vector<std::string> TestApplicant::personalAnswers() const {
  return {handle, realName, voicePhone, dataPhone, street, city, state, zipCode, age};
}

std::vector<std::string> TestApplicant::courierAnswers() const {
  return {yearsOnBoards, references, "y", boardName, boardNumber, nodes};
}

std::string TestApplicant::keys() const {
  std::string keys = "x1\r";
  for (const std::string& answer : personalAnswers()) keys += answer + "\r";
  keys += "Y\ry\r";
  for (const std::string& answer : courierAnswers()) keys += answer + "\r";
  return keys;
}

std::string TestApplicant::record() const {
  // A yes is recorded as "Y"; the street and the number of nodes are not
  // recorded.
  return recordLine("Alias     :", handle) + recordLine("Real Name :", realName) +
         recordLine("Voice Ph  :", voicePhone) + recordLine("Data Ph   :", dataPhone) +
         recordLine("City      :", city) + recordLine("State     :", state) +
         recordLine("Zip Code  :", zipCode) + recordLine("Age       :", age) +
         recordLine("Pay 4 LD? :", "Y") + recordLine("Years BBSn:", yearsOnBoards) +
         recordLine("Reference :", references) + recordLine("Sysop?    :", "Y") +
         recordLine("Board Name:", boardName) + recordLine("Board #   :", boardNumber);
}

TestApplicant TestApplicant::withLongAnswers(std::size_t realNameLength) {
  const auto longAnswer = [](char c, std::size_t length = 200) { return std::string(length, c); };
  return {.realName = longAnswer('n', realNameLength),
          .street = longAnswer('s'),
          .city = longAnswer('c'),
          .state = longAnswer('t'),
          .zipCode = longAnswer('z'),
          .age = longAnswer('a'),
          .yearsOnBoards = longAnswer('y'),
          .references = longAnswer('r'),
          .boardName = longAnswer('b'),
          .boardNumber = longAnswer('9')};
}

}  // namespace crform::testing
