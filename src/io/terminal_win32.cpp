// Standard output on Windows: binary mode, so the bytes of a command's data
// reach it as they are (the C runtime's text mode would turn each LF into
// CR LF, and a CR LF into CR CR LF).  The console shows colour escapes only
// when asked to, so there are none unless the user asks for them.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "io/io.h"

namespace strandel {

StandardOutputSink::StandardOutputSink() {
  std::cout.flush();
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

bool StandardOutputTakesColour() { return false; }

}  // namespace strandel
