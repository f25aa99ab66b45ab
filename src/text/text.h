// strandel text: the three text layouts of talk entries.
//
// Editable text is UTF-16LE with a byte-order mark and CR LF line breaks, in
// one of three layouts:
//   plain (default)   {ID} line, text line (LF and CR escaped as \n and \r),
//                     empty line;
//   nesting text (-t) {ID} line, {text} (raw, may span lines), empty line;
//   XML (-x)          <tlkList> of <tlkElement>s with <tlkID> and <tlkString>,
//                     texts inserted verbatim, without entities.
// TextRenderer writes a layout, in any of the output encodings, while the
// talk table is decoded; FormatText writes a whole entry list in memory (the
// tests' reference); the three parsers read it back.  The
// parsers are lenient on purpose: hand-edited files are full of small
// mistakes, and each parser takes what it can instead of refusing the file.
//
// Its concepts, one header each (gathered here; only text includes them
// one by one):
//
//   layouts.h      the three layouts and their frames
//   round_trip.h   which strings a layout gives back, and the check of -d
//   text_bytes.h   UTF-16LE and UTF-8 bytes and code units
//   render_text.h  the renderer of -d and the whole texts of the tests
//   parse_text.h   the readers of the three layouts and of standard XML
//   sniffing.h     what a text for -c looks like
#pragma once

#include "text/layouts.h"
#include "text/parse_text.h"
#include "text/render_text.h"
#include "text/round_trip.h"
#include "text/sniffing.h"
#include "text/text_bytes.h"
