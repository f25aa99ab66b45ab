#include <new>

#include "app/app.h"
#include "io/io.h"

int main(int argc, char** argv) {
  // Running out of memory on a huge input is the one failure that arrives as
  // an exception; it ends the run with its own line and status instead of an
  // abort, after every structure (and any temporary output file) is released.
  try {
    strandel::SetUpLocale();
    return strandel::RunCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    strandel::PrintLine("");
    strandel::PrintResultLine("ERROR: Out of memory.");  // the result line: printed under -q too
    return strandel::kOutOfMemory;
  }
}
