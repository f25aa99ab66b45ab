// strandel base: what every library of the program uses, with no file,
// console or path in it.
//
//   memory.h        large blocks, vectors that grow with the input, fixed tables
//   side_by_side.h  work in two halves on two threads
//   sinks.h         byte sinks: the interface, memory, buffering
//   warnings.h      the warnings collector
//   plural.h        a count with its noun ("1 entry", "2 entries")
//   unicode.h       UTF-16LE and UTF-8 bytes of code units and points
//   xml_text.h      XML's characters and references, places in UTF-8 text
//
// The one thing base asks of the system is memory (pages for large blocks,
// as operator new does), and a thread for the second half of some work.
// Files, the console and the platform are io's, which only the front end
// (app) uses.
#pragma once

#include "base/memory.h"
#include "base/plural.h"
#include "base/side_by_side.h"
#include "base/sinks.h"
#include "base/unicode.h"
#include "base/warnings.h"
#include "base/xml_text.h"
