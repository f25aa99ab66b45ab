// Progress and result lines on standard output.
//
// Each line is flushed as soon as it is complete: a conversion of a large
// table takes a while, and the user (or a script reading the pipe) should see
// which stage is running.  Counts are formatted here as plain digits so that
// no locale can group or translate them.
#include <iostream>
#include <string>

#include "io/io.h"

namespace strandel {

void PrintLine(std::string_view line) {
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cout.put('\n');
  std::cout.flush();
}

void PrintCount(std::string_view label, std::uint64_t count) {
  std::string line(label);
  line += std::to_string(count);
  PrintLine(line);
}

}  // namespace strandel
