// Standard XML (-e) in a build without the XML parser.
//
// The parser is an optional part of the build: the program alone needs only
// a compiler, and where the parser's library was not found it is built
// without it.  Writing standard XML is this program's own code and works in
// every build; reading it needs the parser, so such a build refuses to read
// it and says why instead of guessing at the text.
#include "text/text.h"

namespace strandel {

bool ParseStandardXml(const std::uint8_t*, std::size_t, bool, XmlEntrySink&, XmlFailure& failure) {
  failure = XmlFailure{};
  failure.reason =
      "this build of strandel has no XML parser (pugixml was not found when it was built), so it cannot read "
      "standard XML (-e); build it with pugixml installed (Debian: libpugixml-dev)";
  return false;
}

bool ParseStandardXml(FileBytes&, bool, XmlEntrySink& add, XmlFailure& failure) {
  return ParseStandardXml(nullptr, 0, false, add, failure);
}

}  // namespace strandel
