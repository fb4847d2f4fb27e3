#pragma once
// The applicant the tests fill the form in as: every answer as typed, the
// keys of a whole run typed ahead, and the record file the run leaves.

#include <cstddef>
#include <string>
#include <vector>

namespace crform::testing {

struct TestApplicant {
  // The personal form, in the order asked.
  std::string handle = "Johnny";
  std::string realName = "John Doe";
  std::string voicePhone = "555";
  std::string dataPhone = "5559876543";
  std::string street = "1 Main St";
  std::string city = "Springfield";
  std::string state = "IL";
  std::string zipCode = "62701";
  std::string age = "33";
  // The courier questions. Both yes-or-no questions are answered "y".
  std::string yearsOnBoards = "5 years";
  std::string references = "Bob Carl Dave";
  std::string boardName = "The Pit";
  std::string boardNumber = "5551212";
  std::string nodes = "2";

  // The personal form's answers, handle to age.
  std::vector<std::string> personalAnswers() const;
  // The courier questions' answers after the first ("y": pays for long
  // distance calls), years on boards to the number of nodes.
  std::vector<std::string> courierAnswers() const;
  // Every key of a whole run, each answer ended by a carriage return as
  // Enter ends it: a key at the title, "1" at the menu, the personal form,
  // "Y" at the review, the courier questions.
  std::string keys() const;
  // The record file that run leaves: its 14 lines, each quoted and ended
  // by CR LF.
  std::string record() const;

  // The applicant with answers of 200 characters each (the real name
  // realNameLength), so that the record takes many bytes to write.
  static TestApplicant withLongAnswers(std::size_t realNameLength = 200);
};

}  // namespace crform::testing
