// What each text layout writes around its entries.
//
// Every layout starts with the byte-order mark and ends each line with CR LF.
//   plain     {ID}            nesting   {ID}          XML   <tlkElement> lines
//             text                      {text}              with <tlkID> and
//             (empty line)              (empty line)        <tlkString>
// The XML layout puts a declaration and <tlkList> before the entries and
// </tlkList> after them.  Its texts are inserted without entities: its parser
// searches for the exact tags and takes everything between them.
#include "text/text.h"

namespace strandel {

namespace {

constexpr LayoutFrame kPlain{u"\xFEFF", u"{", u"}\r\n", u"\r\n\r\n", u""};
constexpr LayoutFrame kNesting{u"\xFEFF", u"{", u"}\r\n{", u"}\r\n\r\n", u""};
constexpr LayoutFrame kXml{u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n",
                           u"    <tlkElement>\r\n        <tlkID>", u"</tlkID>\r\n        <tlkString>",
                           u"</tlkString>\r\n    </tlkElement>\r\n", u"</tlkList>\r\n"};

}  // namespace

const LayoutFrame& FrameOf(TextLayout layout) {
  switch (layout) {
    case TextLayout::kXml:
      return kXml;
    case TextLayout::kNesting:
      return kNesting;
    case TextLayout::kPlain:
      break;
  }
  return kPlain;
}

}  // namespace strandel
