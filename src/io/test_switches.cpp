// Switches that only test builds carry.
#include <cstdlib>
#include <cstring>

#include "io/io.h"

namespace strandel {

bool ReferencePathForced() {
#ifdef STRANDEL_TEST_SWITCHES
  // Read once: the answer must not change in the middle of a run.
  static const bool forced = [] {
    const char* value = std::getenv("STRANDEL_REFERENCE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return forced;
#else
  return false;
#endif
}

}  // namespace strandel
