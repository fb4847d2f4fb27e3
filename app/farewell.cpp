// The farewell screen: the tune, the thanks, where to send the application.

#include <string>

#include "app/screens.hpp"
#include "console/console.hpp"
#include "console/program_end.hpp"

// Settings of the build, with their defaults in CMakeLists.txt.
#if !defined(CRFORM_DATA_PHONE_NUMBER) || !defined(CRFORM_CREDIT_TEXT)
#error "CRFORM_DATA_PHONE_NUMBER and CRFORM_CREDIT_TEXT come from the build (CMakeLists.txt)"
#endif

namespace crform {

inline constexpr std::string_view dataPhoneNumber = CRFORM_DATA_PHONE_NUMBER;
inline constexpr std::string_view creditText = CRFORM_CREDIT_TEXT;

void showFarewell(Console& console) {
  TextScreen& screen = console.screen;
  screen.clear();
  console.tune.play("L4 gc L32 defefdefef L16 cc");
  screen.setForeground(3);
  screen.moveCursor(10, 20);
  screen.printLine("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!");
  screen.printLine("     SEND YOUR APPLICATION TO " + std::string(dataPhoneNumber) +
                   " -DATA- (IN NEW USER APPLICATION)");
  screen.moveCursor(22, 1);
  screen.setForeground(11);
  screen.printLine(" !QUiCKSAND APPLiCATiON GENERATiON!");
  screen.printLine("-Coded by: " + std::string(creditText));
  console.channels.closeAll();
  endProgram();
}

}  // namespace crform
