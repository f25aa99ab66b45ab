// The system's words for an error code.
#include <cstring>

#include "io/io.h"

namespace strandel {

std::string DescribeError(int error) {
  // strerror's text is copied at once: the buffer it returns may be reused
  // by the next call.
  return std::string(std::strerror(error));
}

}  // namespace strandel
