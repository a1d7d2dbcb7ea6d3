// What the process itself needs around a run: standard streams that are really there.
#pragma once

#include "vyr/base/error.h"

namespace vyr::base {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed. A closed one would
// otherwise be the number of the next file, pipe or socket the run opens, and reading "standard
// input" from the run's own cancellation pipe waits forever. Fails only when /dev/null cannot
// be opened. Call it first, before anything opens a descriptor.
Error OpenClosedStandardStreams();

}  // namespace vyr::base
