#include "console/text.hpp"

namespace crform {

void upperCaseInPlace(Text& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}

Text upperCased(std::string_view text) {
  Text out(text);
  upperCaseInPlace(out);
  return out;
}

}  // namespace crform
