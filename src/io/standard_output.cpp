// Standard output as a sink for the data of a command.
#include <iostream>

#include "io/io.h"

namespace strandel {

bool StandardOutputSink::Write(const std::uint8_t* data, std::size_t size) {
  std::cout.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(std::cout);
}

bool StandardOutputSink::Flush() {
  std::cout.flush();
  return static_cast<bool>(std::cout);
}

}  // namespace strandel
