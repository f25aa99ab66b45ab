// Standard output on Windows.  Lines stay in the C runtime's text mode,
// which ends each LF as CR LF, as every other console line of the program
// ends; data is written in binary mode, so its bytes reach standard output
// as they are (text mode would turn a CR LF into CR CR LF).  The console
// shows colour escapes only when asked to, so there are none unless the user
// asks for them.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "io/io.h"

namespace strandel {

StandardOutputSink::StandardOutputSink(StandardOutputKind kind) {
  if (kind != StandardOutputKind::kData) return;
  std::cout.flush();
  previousMode_ = ::_setmode(::_fileno(stdout), _O_BINARY);
}

StandardOutputSink::~StandardOutputSink() {
  if (previousMode_ == -1) return;
  // What the data left in the stream goes out before the lines after it.
  std::cout.flush();
  ::_setmode(::_fileno(stdout), previousMode_);
}

bool StandardOutputTakesColour() { return false; }

}  // namespace strandel
