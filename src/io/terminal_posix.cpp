// Standard output on POSIX systems: bytes as they are, lines and data
// alike (a line ends in LF); colours on a terminal that shows them.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "io/io.h"

namespace strandel {

StandardOutputSink::StandardOutputSink(StandardOutputKind /*kind*/) {}

StandardOutputSink::~StandardOutputSink() = default;

bool StandardOutputTakesColour() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace strandel
