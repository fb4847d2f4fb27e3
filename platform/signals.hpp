#pragma once
// The old path of the signal and wait headers, for the units that still
// include it: both of them.

#include "platform/signals/signals.hpp"  // IWYU pragma: export
#include "platform/signals/waits.hpp"    // IWYU pragma: export
