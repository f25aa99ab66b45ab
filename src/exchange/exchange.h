// strandel exchange: the files translation tools read and write, as pairs
// of source and target strings joined by ID.
//
// A translation team does not edit a talk table: it loads source/target
// pairs into its tool and brings the translation back.  This library holds
// those pairs (`ExchangeFile`) and writes and reads them in each exchange
// format.  It knows no file, console or option: writers put bytes into a
// sink, readers take the bytes of a whole file in memory, and what a format
// cannot carry exactly is named, by ID, in the warnings collector.
//
// Strings are UTF-16 code units, exactly as a talk table holds them: U+0000,
// C0 controls and unpaired surrogates included.  Each format carries them as
// far as it can (JSON's \u escapes, XLIFF 2.0's <cp hex="..."/>, the bytes of
// a CSV or TSV cell) and warns where it cannot (PO, XLIFF 1.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"

namespace strandel {

// One string of the table and its translation.
struct ExchangeEntry {
  std::uint32_t id = 0;
  std::u16string source;  // the original language, as the source table holds it
  std::u16string target;  // the translation; meaningful only when `translated`
  bool translated = false;
  bool fuzzy = false;     // a translation that needs review (its source changed)
  bool obsolete = false;  // kept for its translation; the source no longer has the ID
  // The source text the translation was made from, when it is known to
  // differ from `source` (PO "#| msgid", an XLIFF note, a CSV column).
  std::u16string previousSource;
  bool hasPreviousSource = false;
  std::string notes;  // for translators, UTF-8 (PO "#.", XLIFF <note>, CSV "notes")
};

// A whole exchange file: its languages (BCP 47 tags, empty when not known)
// and its entries, in the source's order.
struct ExchangeFile {
  std::string sourceLanguage;
  std::string targetLanguage;
  std::vector<ExchangeEntry> entries;
};

enum class ExchangeFormat {
  kPo,       // gettext PO, UTF-8: msgctxt = ID, msgid = source, msgstr = target
  kPot,      // a PO template: the sources only
  kXliff12,  // XLIFF 1.2
  kXliff20,  // XLIFF 2.0
  kCsv,      // RFC 4180, UTF-8 with a byte-order mark, CR LF between records
  kTsv,      // tab-separated, UTF-16LE with a byte-order mark (spreadsheets)
  kJson,     // an object per entry, by ID
};

// Where reading stopped: the place of the first fault (line and column
// from 1, counted in the file's own characters; 0 when not known) and why.
struct ExchangeReadStatus {
  bool ok = true;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string reason;  // "unterminated string", "no msgctxt", ...
};

// ---- Writing and reading, one pair of functions per format ---------------
//
// A writer puts the whole file into `out` and answers false once the sink
// failed.  Each string it cannot carry exactly is named in `warnings` by ID
// (the kind of warning says the format), so that --strict can refuse.
// A reader takes the whole file's bytes (a byte-order mark included) and
// fills `file`; it makes one pass, linear in time and memory, and stops at
// the first fault with its place.  Warnings about what it read (an entry it
// skipped, a duplicate ID) go to `warnings`.

// gettext PO and POT (src/exchange/po.cpp).
bool WritePo(const ExchangeFile& file, bool templateOnly, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadPo(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);

// CSV and TSV (src/exchange/csv.cpp).
bool WriteCsv(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadCsv(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);
bool WriteTsv(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadTsv(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);

// JSON (src/exchange/json.cpp).
bool WriteJson(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadJson(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);

// XLIFF 1.2 and 2.0 (src/exchange/xliff.cpp); the reader tells the two
// versions apart by the document's namespace.
bool WriteXliff12(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
bool WriteXliff20(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadXliff(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);

}  // namespace strandel
