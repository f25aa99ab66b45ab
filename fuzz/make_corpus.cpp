// Writes the seed corpus of the fuzz targets with the program's own parsers
// and encoder:
//
//   make_corpus <samples folder> <corpus folder>
//
// fills <corpus folder>/fuzz_tlk_reader, /fuzz_text_parsers, /fuzz_round_trip,
// /fuzz_decode_differential, /fuzz_standard_xml and /fuzz_xliff (made if missing).  The seeds are small on purpose:
// each shows one feature of its input (the sample, every text layout, IDs
// written in every way, repeated and empty texts, code units from every
// range) or one way of being broken, and the fuzzer mutates from there.  The
// output depends only on the sample and this program, so rerunning it after a
// change of the encoder refreshes the seeds in place.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "encode/encode.h"
#include "exchange/exchange.h"
#include "fuzz_support.h"
#include "io/io.h"
#include "text/text.h"
#include "tlk/tlk.h"
#include "reference/reference.h"

namespace strandel::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string corpus;  // the corpus folder
int failures = 0;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::error_code ignored;  // a folder that cannot be made shows as a failed write
  std::filesystem::create_directories(corpus + "/" + target, ignored);
  const std::string path = corpus + "/" + target + "/" + name;
  OutputFile out;
  if (!out.Open(path.c_str()) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    ++failures;
  }
}

Bytes Encode(const EntryList& entries) { return EncodeTalkTable(entries); }

Bytes Render(const EntryList& entries, TextLayout layout) {
  std::uint32_t ignored = 0;
  return EncodeUtf16Le(FormatText(entries, layout, false, ignored));
}

Bytes TextBytes(std::u16string_view text) { return EncodeUtf16Le(text); }

// Entries with the plain layout's escapes, as the decoder gives them to it.
EntryList Escaped(const EntryList& entries) {
  EntryList out;
  for (const TalkEntry& e : entries) out.emplace_back(e.id, EscapeLineBreaks(e.text));
  return out;
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  Bytes v;
  AppendU32(v, value);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = v[i];
}

// A few entries that use what every layout can carry, and a few that use what
// some layouts cannot.
EntryList SmallEntries() {
  // A surrogate pair cannot be spelt as \u escapes; the code units go in as numbers.
  const std::u16string wide = u"\u00E9\u3042\u8000\uFFFF" + std::u16string{char16_t{0xD800}, char16_t{0xDC00}};
  return {{u"0", u"Hello"}, {u"-2", u"two\nlines\r\nhere"}, {u"4000000", u""}, {u"17", u"Hello"},
          {u"2147483647", wide}};
}
EntryList AwkwardEntries() {
  return {{u"1", u"{braced}"}, {u"2", u"back\\slash \\n"}, {u"3", u"a <tlkString> tag"}, {u"-2147483648", u"end"}};
}

void TalkTableSeeds(const EntryList& sample) {
  const std::string t = "fuzz_tlk_reader";
  const Bytes sampleTable = Encode(sample);
  Write(t, "sample.tlk", sampleTable);
  Write(t, "one_entry.tlk", Encode({{u"7", u"Hello, traveller."}}));
  Write(t, "small_entries.tlk", Encode(SmallEntries()));
  Write(t, "awkward_texts.tlk", Encode(AwkwardEntries()));
  // Only empty texts: the tree is a single leaf, written as a pair of it.
  Write(t, "empty_texts_only.tlk", Encode({{u"1", u""}, {u"2", u""}}));
  // Null records (ID 4294967295, written as -1 or as too large a number).
  Write(t, "null_records.tlk", Encode({{u"-1", u"skipped"}, {u"5", u"kept"}, {u"99999999999", u"skipped too"}}));

  // Broken files, each refused or read in a particular way.
  Write(t, "empty_file.tlk", {});
  Write(t, "header_only.tlk", Bytes(sampleTable.begin(), sampleTable.begin() + 28));
  Write(t, "truncated.tlk", Bytes(sampleTable.begin(), sampleTable.end() - 5));
  Bytes badVersion = sampleTable;
  badVersion[19] = '4';  // "V0.4"
  Write(t, "bad_version.tlk", badVersion);
  Bytes dataPastEnd = sampleTable;
  PutU32(dataPastEnd, 24, static_cast<std::uint32_t>(sampleTable.size()));
  Write(t, "data_offset_past_end.tlk", dataPastEnd);
  Bytes countPastEnd = sampleTable;
  PutU32(countPastEnd, kFixedPrefixSize + 12, 0x20000000u);  // string count
  Write(t, "string_count_past_end.tlk", countPastEnd);

  const Bytes small = Encode(SmallEntries());
  const std::uint32_t treeAt = ReadU32(small.data() + kFixedPrefixSize + 4);
  const std::size_t firstValue = kFixedPrefixSize + treeAt + 4;
  Bytes childPastEnd = small;
  PutU32(childPastEnd, firstValue, 0x7FFFFFFFu);  // a child index naming no node
  Write(t, "tree_child_past_end.tlk", childPastEnd);
  Bytes cycle = small;
  PutU32(cycle, firstValue, 0);  // a node that leads to itself
  Write(t, "tree_cycle.tlk", cycle);
  Bytes offsetPastStream = small;
  PutU32(offsetPastStream, kFixedPrefixSize + 16 + 4, 0x7FFFFFF0u);  // first record's bit offset
  Write(t, "offset_past_stream.tlk", offsetPastStream);
}

void TextSeeds(const Bytes& sampleText, const EntryList& sample) {
  const std::string t = "fuzz_text_parsers";
  Write(t, "sample_plain.txt", sampleText);
  Write(t, "sample_nesting.txt", Render(sample, TextLayout::kNesting));
  Write(t, "sample_xml.txt", Render(sample, TextLayout::kXml));
  Write(t, "small_plain.txt", Render(Escaped(SmallEntries()), TextLayout::kPlain));
  Write(t, "small_nesting.txt", Render(SmallEntries(), TextLayout::kNesting));
  Write(t, "small_xml.txt", Render(SmallEntries(), TextLayout::kXml));
  Write(t, "awkward_plain.txt", Render(Escaped(AwkwardEntries()), TextLayout::kPlain));
  Write(t, "awkward_nesting.txt", Render(AwkwardEntries(), TextLayout::kNesting));
  Write(t, "awkward_xml.txt", Render(AwkwardEntries(), TextLayout::kXml));

  // Hand-edited and broken texts.
  const std::u16string decl = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
  Write(t, "xml_no_declaration.txt",
        TextBytes(u"\uFEFF<tlkList><tlkElement><tlkID>1</tlkID><tlkString>a</tlkString></tlkElement></tlkList>"));
  Write(t, "xml_no_list_end.txt", TextBytes(decl + u"<tlkList><tlkElement><tlkID>1</tlkID></tlkElement>"));
  Write(t, "xml_no_element_end.txt",
        TextBytes(decl + u"<tlkList><tlkElement><tlkID>1</tlkID><tlkString>a</tlkString></tlkList>"));
  Write(t, "xml_no_id_end.txt", TextBytes(decl + u"<tlkList><tlkElement><tlkID>1</tlkElement></tlkList>"));
  Write(t, "xml_element_without_id.txt",
        TextBytes(decl + u"<tlkList><tlkElement><tlkString>a</tlkString></tlkElement>"
                         u"<tlkElement><tlkID>2</tlkID></tlkElement></tlkList>"));
  Write(t, "xml_nul_inside.txt",
        TextBytes(decl + u"<tlkList><tlkElement><tlkID>1</tlkID>" + std::u16string(1, u'\0') +
                  u"</tlkElement></tlkList>"));
  Write(t, "nesting_unclosed.txt", TextBytes(u"\uFEFF{1}\r\n{never closed\r\n{2}"));
  Write(t, "nesting_brace_in_id.txt", TextBytes(u"\uFEFF{1{x}\r\ntext}\r\n"));
  Write(t, "plain_no_final_line_end.txt", TextBytes(u"\uFEFF{1}\r\nlast line"));
  Write(t, "plain_nul_line_ends.txt", TextBytes(std::u16string(u"{1}\0a\\nb\0{2}\n\\r\n", 16)));
  Bytes odd = Render(Escaped(SmallEntries()), TextLayout::kPlain);
  odd.push_back(0x41);  // an odd last byte is ignored
  Write(t, "odd_byte_count.txt", odd);
}

// Seeds of the -e reader: a first byte for the encoding (1: UTF-8, 0:
// UTF-16LE), then the file.
void StandardXmlSeeds(const EntryList& sample) {
  const std::string t = "fuzz_standard_xml";
  const auto seed = [&](const std::string& name, bool utf8, const std::vector<std::uint8_t>& file) {
    Bytes bytes(file.size() + 1);
    bytes[0] = utf8 ? 1 : 0;
    std::copy(file.begin(), file.end(), bytes.begin() + 1);
    Write(t, name, bytes);
  };
  const auto render = [](const EntryList& entries, bool utf8) {
    std::uint32_t ignored = 0;
    return FormatTextBytes(entries, TextLayout::kXml, {utf8, true}, false, ignored);
  };
  seed("sample_utf16.xml", false, render(sample, false));
  seed("small_utf8.xml", true, render(SmallEntries(), true));
  seed("awkward_utf16.xml", false, render(AwkwardEntries(), false));
  seed("awkward_utf8.xml", true, render(AwkwardEntries(), true));
  EntryList special;
  special.push_back(TalkEntry{u"1", std::u16string{u'\0', u'\x1B', u'\xD800', u'<', u'&', u'\r', u'\xFFFF'}});
  special.push_back(TalkEntry{u"2", u"   "});
  seed("special_units_utf8.xml", true, render(special, true));
  const auto text = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  seed("hand_edited_utf8.xml", true,
       text("<?xml version='1.0'?>\n<!-- note -->\n<tlkList a=\"b\"><other/>\n  <tlkElement>"
            "<tlkString><![CDATA[<&]]>&#x1F600;&#13;<tlkUnit hex=\"001b\"/></tlkString><tlkID> 5 </tlkID>"
            "</tlkElement>\n</tlkList>\n"));
  seed("mismatched_tags_utf8.xml", true, text("<tlkList><tlkElement><tlkID>1</tlkId></tlkElement></tlkList>"));
  seed("stray_ampersand_utf8.xml", true,
       text("<tlkList><tlkElement><tlkID>1</tlkID><tlkString>a & b</tlkString></tlkElement></tlkList>"));
  seed("bad_utf8.xml", true, text("<tlkList>\xC3(</tlkList>"));
  seed("no_id_utf8.xml", true, text("<tlkList><tlkElement><tlkString>a</tlkString></tlkElement></tlkList>"));
}

// XLIFF files as the writers give them (the sample, with a translation for
// every other entry, fuzzy, obsolete and noted ones, and the code units 2.0
// carries as <cp/>), and a few of the shapes other tools write.
void XliffSeeds(const EntryList& sample) {
  const std::string t = "fuzz_xliff";
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "fr";
  std::size_t i = 0;
  for (const TalkEntry& e : sample) {
    ExchangeEntry entry;
    entry.id = ParseId(e.id);
    entry.source = e.text;
    if (i % 2 == 0) {
      entry.translated = true;
      entry.target = u"[" + entry.source + u"]";
      entry.fuzzy = i % 6 == 0;
    }
    if (i % 5 == 1) entry.notes = "note " + std::to_string(i);
    if (i % 7 == 3) {
      entry.previousSource = u"before";
      entry.hasPreviousSource = true;
    }
    entry.obsolete = i % 11 == 10;
    file.entries.push_back(entry);
    ++i;
  }
  // The document an XLIFF writer makes of `what` (2.0 or 1.2), as UTF-8.
  const auto xliff = [](const ExchangeFile& what, bool v20) {
    MemorySink sink;
    Warnings ignored;
    if (v20) {
      WriteXliff20(what, sink, ignored);
    } else {
      WriteXliff12(what, sink, ignored);
    }
    return sink.bytes;
  };
  const auto write = [&](const std::string& name, const ExchangeFile& what, bool v20) {
    Write(t, name, xliff(what, v20));
  };
  write("sample_1_2.xlf", file, false);
  write("sample_2_0.xlf", file, true);
  // The same documents saved as UTF-16, as CAT tools may save XLIFF: either
  // byte order, with the byte-order mark and without it (then known by "<"
  // as the first character).
  const auto utf16 = [&](const std::string& name, const ExchangeFile& what, bool v20, bool big, bool mark) {
    const auto utf8 = xliff(what, v20);
    std::u16string units;
    Utf8Failure failure;
    if (!DecodeUtf8(utf8.data(), utf8.size(), units, failure)) {
      std::fprintf(stderr, "%s: the writer's UTF-8 is malformed (%s)\n", name.c_str(), failure.reason.c_str());
      ++failures;
      return;
    }
    if (mark) units.insert(units.begin(), u'\xFEFF');
    Bytes bytes;
    for (const char16_t unit : units) {
      const auto low = static_cast<std::uint8_t>(unit & 0xFF), high = static_cast<std::uint8_t>(unit >> 8);
      bytes.push_back(big ? high : low);
      bytes.push_back(big ? low : high);
    }
    Write(t, name, bytes);
  };
  utf16("sample_2_0_utf16le_mark.xlf", file, true, false, true);
  utf16("sample_1_2_utf16be_mark.xlf", file, false, true, true);
  ExchangeFile special;
  ExchangeEntry units;
  units.id = 0xFFFFFFFFu;
  units.source = std::u16string{u'\0', u'\x1B', u'\xD800', u'<', u'&', u'\r', u'\xFFFF', u'\xDBFF', u'\xDFFF'};
  units.target = u"   ";
  units.translated = true;
  special.entries.push_back(units);
  write("special_units_2_0.xlf", special, true);
  write("special_units_1_2.xlf", special, false);
  utf16("special_units_2_0_utf16le.xlf", special, true, false, false);
  utf16("special_units_1_2_utf16be.xlf", special, false, true, false);
  const auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  Write(t, "other_tool_1_2.xlf",
        text("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<x:xliff version=\"1.2\" "
             "xmlns:x=\"urn:oasis:names:tc:xliff:document:1.2\"><x:file source-language=\"de\" "
             "target-language=\"und\"><x:header/><x:body><x:group><x:trans-unit id=\"a\" resname=\"12\" "
             "approved=\"yes\"><x:source>a<x:g id=\"1\">b</x:g><![CDATA[<c>]]></x:source><x:target>T&#13;</x:target>"
             "<x:note from=\"previous-source\">p</x:note><x:note>n</x:note></x:trans-unit></x:group>"
             "<x:trans-unit id=\"12\"><x:source>dup</x:source></x:trans-unit></x:body></x:file></x:xliff>"));
  Write(t, "segments_2_0.xlf",
        text("<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"en\">"
             "<file id=\"f\"><group id=\"g\"><unit id=\"-5\"><segment state=\"final\"><source>One.</source>"
             "<target>Un.</target></segment><ignorable><source> </source></ignorable><segment><source>Two"
             "<pc id=\"1\">!</pc><cp hex=\"1\"/></source><target>Deux</target></segment></unit></group></file></xliff>"));
  Write(t, "doctype.xlf", text("<!DOCTYPE xliff [<!ENTITY e \"x\">]><xliff>&e;</xliff>"));
  Write(t, "stray_ampersand.xlf",
        text("<xliff xmlns=\"urn:oasis:names:tc:xliff:document:2.0\"><file id=\"f\"><unit id=\"1\"><segment>"
             "<source>a & b</source></segment></unit></file></xliff>"));
  Write(t, "inline_code.xlf",
        text("<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"><file><body><trans-unit id=\"1\"><source>"
             "<ph id=\"1\">%s</ph></source></trans-unit></body></file></xliff>"));
  Write(t, "bad_id.xlf",
        text("<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"><file><body><trans-unit id=\"x1\"><source/>"
             "</trans-unit></body></file></xliff>"));
}

void RoundTripSeeds(const EntryList& sample) {
  const std::string t = "fuzz_round_trip";
  Bytes bytes;
  for (const TalkEntry& e : sample) AppendPlannedEntry(bytes, ParseId(e.id), IdStyle::kSigned, e.text);
  Write(t, "sample.bin", bytes);

  bytes.clear();
  const std::u16string texts[] = {u"Hello", u"", u"\u00E9t\u00E9", u"a\nb\rc", u"{<\\>}", u"\uFFFF\u8000", u"x", u"Hello"};
  const std::uint32_t ids[] = {0, 1, 4294967294u, 2147483648u, 42, 7, 123456789, 0x7FFFFFFFu};
  for (std::uint8_t style = 0; style <= kStyleMask; ++style) {
    AppendPlannedEntry(bytes, ids[style], static_cast<IdStyle>(style), texts[style]);
  }
  Write(t, "every_id_style.bin", bytes);

  bytes.clear();
  AppendPlannedEntry(bytes, 10, IdStyle::kSigned, u"shared text");
  AppendPlannedEntry(bytes, 11, IdStyle::kSigned, u"");
  AppendPlannedEntry(bytes, 12, IdStyle::kSigned, u"", 0);
  AppendPlannedEntry(bytes, kNullId, IdStyle::kUnsigned, u"null record");
  AppendPlannedEntry(bytes, 13, IdStyle::kSigned, u"", 3);
  AppendPlannedEntry(bytes, 10, IdStyle::kSigned, u"the same ID again");
  Write(t, "repeats_and_nulls.bin", bytes);

  bytes.clear();
  AppendPlannedEntry(bytes, 1, IdStyle::kSigned, u"");
  Write(t, "one_empty_text.bin", bytes);

  bytes.clear();
  std::u16string everyRange;
  for (std::uint32_t c = 1; c <= 0xFFFF; c += 0x0FFF) everyRange.push_back(static_cast<char16_t>(c));
  AppendPlannedEntry(bytes, 5, IdStyle::kSigned, everyRange);
  AppendPlannedEntry(bytes, 6, IdStyle::kSigned, std::u16string(300, u'a'));
  Write(t, "wide_ranges.bin", bytes);
}

Bytes Raw(std::uint8_t mode, const Bytes& file) {
  Bytes out(file.size() + 1);
  out[0] = static_cast<std::uint8_t>(kRawFile | mode);
  std::copy(file.begin(), file.end(), out.begin() + 1);
  return out;
}

void DifferentialSeeds(const EntryList& sample) {
  const std::string t = "fuzz_decode_differential";
  // Written tables as they stand: the sample in each layout, and a table of
  // 3,000 code units (codes longer than the first lookup's bits).
  const Bytes sampleTable = Encode(sample);
  Write(t, "sample_plain.bin", Raw(0, sampleTable));
  Write(t, "sample_nesting_ignore_empty.bin", Raw(1 | 4, sampleTable));
  Write(t, "sample_xml.bin", Raw(2, sampleTable));
  std::u16string wide;
  for (char16_t c = 0x4E00; c < 0x4E00 + 3000; ++c) wide.push_back(c);
  Write(t, "many_code_units.bin", Raw(0, Encode({{u"1", wide}, {u"2", wide.substr(0, 700)}, {u"3", u"\n"}})));

  constexpr std::uint8_t kLeaf = 0, kBelow = 1, kAny = 2, kOdd = 3;
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> someRecords = {
      {7, 0}, {8, 2}, {0xFFFF, 0}, {9, 0xFFFF}, {0x8001, 5}, {10, 31}, {11, 40}, {12, 1000}};
  // The decoder's worked tree: node 0 = (A, B), node 1 = (node 0, end).
  Write(t, "worked_tree.bin",
        WriteDifferentialTable(0, {{kLeaf, 'A'}, {kLeaf, 'B'}, {kBelow, 0}, {kLeaf, 0}}, someRecords, {0x12, 0x2}));
  // A chain of 40 nodes: codes of 1 to 40 bits, line breaks among them.
  std::vector<PlannedValue> chain;
  for (std::uint16_t i = 0; i < 40; ++i) {
    chain.push_back({kLeaf, static_cast<std::uint16_t>(i % 5 == 2 ? '\n' : 'a' + i % 26)});
    chain.push_back(i == 0 ? PlannedValue{kLeaf, 0} : PlannedValue{kBelow, 0});
  }
  Write(t, "long_codes.bin",
        WriteDifferentialTable(0, chain, someRecords, {0xFFFFFFFF, 0xFFFF7FFF, 0x0, 0xFFFFFFFE, 0x12345678}));
  // Leaves beside subtrees, one subtree under two parents, odd leaf values.
  Write(t, "shared_subtree.bin",
        WriteDifferentialTable(1 | 4, {{kOdd, 1}, {kOdd, 0}, {kOdd, 6}, {kOdd, 7}, {kBelow, 1}, {kBelow, 0}, {kBelow, 0}, {kOdd, 3}},
                               someRecords, {0xA5A5A5A5, 0x0F0F0F0F}));
  // One node of two leaves: codes of one bit, no end code.
  Write(t, "one_node.bin", WriteDifferentialTable(2, {{kLeaf, 'x'}, {kLeaf, 'y'}}, someRecords, {0x6, 0x0}));
  // A loop back to the root, and a child past the last node.
  Write(t, "loop.bin", WriteDifferentialTable(0, {{kLeaf, 'a'}, {kAny, 1}, {kBelow, 0}, {kLeaf, 0}}, someRecords, {0}));
  Write(t, "child_out_of_range.bin",
        WriteDifferentialTable(0, {{kLeaf, 'a'}, {kAny, 2}, {kBelow, 0}, {kLeaf, 0}}, someRecords, {0}));
  // Records at neighbouring offsets of a stream without end codes, under a
  // walk limit small tables reach (1 x the stream + 64).
  std::vector<std::pair<std::uint16_t, std::uint16_t>> neighbours;
  for (std::uint16_t i = 0; i < 12; ++i) neighbours.push_back({i, i});
  Write(t, "walk_limit.bin",
        WriteDifferentialTable(8 | 16, {{kLeaf, 'a'}, {kLeaf, 'b'}, {kBelow, 0}, {kLeaf, 0}}, neighbours, {0, 0, 0}));
}


// The exchange readers' seeds: what the writers make of the sample (as its
// own translation, half of it translated) and of entries with every kind of
// string, and a few files written by hand the way other tools write them.
void ExchangeSeeds(const EntryList& sample) {
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "de";
  file.hasTargets = true;
  std::size_t i = 0;
  for (const TalkEntry& e : sample) {
    ExchangeEntry& entry = file.entries.emplace_back();
    entry.id = ParseId(e.id);
    entry.source = std::u16string(e.text);
    entry.translated = i % 2 == 0;
    if (entry.translated) entry.target = u"[de] " + entry.source;
    entry.fuzzy = i % 4 == 2;
    if (i == 1) entry.notes = "a note\nof two lines";
    ++i;
  }
  ExchangeFile awkward;
  awkward.hasTargets = true;
  const std::u16string lone{char16_t{0xD800}, u'x', char16_t{0xDC00}};
  const std::vector<std::u16string> texts = {u"\"quoted\", comma", u"tab\there", u"\r\nCR LF\r\n", u"\n",
                                             u"=formula", std::u16string(u"nul\0inside", 10), lone, u""};
  std::uint32_t id = 0x7FFFFFF0u;
  for (const std::u16string& text : texts) {
    ExchangeEntry& entry = awkward.entries.emplace_back();
    entry.id = id++;
    entry.source = text;
    entry.target = text;
    entry.translated = true;
  }
  ExchangeEntry gone;
  gone.id = 0xFFFFFFFFu;
  gone.source = u"gone";
  gone.target = u"weg";
  gone.translated = true;
  gone.obsolete = true;
  gone.hasPreviousSource = true;
  gone.previousSource = u"went";
  awkward.entries.push_back(gone);

  auto written = [](auto writer, const ExchangeFile& of) {
    MemorySink sink;
    Warnings ignored;
    writer(of, sink, ignored);
    return sink.bytes;
  };
  auto po = [](const ExchangeFile& of, ByteSink& out, Warnings& w) { return WritePo(of, false, out, w); };
  auto pot = [](const ExchangeFile& of, ByteSink& out, Warnings& w) { return WritePo(of, true, out, w); };
  Write("fuzz_po_reader", "sample.po", written(po, file));
  Write("fuzz_po_reader", "sample.pot", written(pot, file));
  Write("fuzz_po_reader", "awkward.po", written(po, awkward));
  const std::string byHand =
      "# comment\n#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Language: fr\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "#. note\n#: 5 file.c:1\n#, fuzzy, c-format\n#| msgid \"old\"\nmsgctxt \"5\"\nmsgid \"a\"\n\"b\\101\\x42\"\nmsgstr \"c\"\n\n"
      "#~ msgctxt \"6\"\n#~ msgid \"gone\"\n#~ msgstr \"parti\"\n";
  Write("fuzz_po_reader", "by_hand.po", Bytes(byHand.begin(), byHand.end()));
  Write("fuzz_csv_reader", "sample.csv", written(WriteCsv, file));
  Write("fuzz_csv_reader", "awkward.csv", written(WriteCsv, awkward));
  const std::string csv = "notes,target,id,extra\n\"n\",T,12,x\n,,13,\n";
  Write("fuzz_csv_reader", "columns_in_any_order.csv", Bytes(csv.begin(), csv.end()));
  Write("fuzz_tsv_reader", "sample.tsv", written(WriteTsv, file));
  Write("fuzz_tsv_reader", "awkward.tsv", written(WriteTsv, awkward));
  // TSV as other tools save tab-separated text: UTF-8, with the byte-order
  // mark and without it; the writer's cells, turned from UTF-16LE (its mark
  // left out) into UTF-8, an unpaired surrogate as the three bytes its value
  // would take, which the reader takes back.
  const auto utf8 = [&](const ExchangeFile& of, bool mark) {
    const Bytes utf16 = written(WriteTsv, of);
    Bytes out;
    if (mark) out = {0xEF, 0xBB, 0xBF};
    AppendUtf8(out, DecodeUtf16Le(utf16.data() + 2, utf16.size() - 2));
    return out;
  };
  Write("fuzz_tsv_reader", "sample_utf8_mark.tsv", utf8(file, true));
  Write("fuzz_tsv_reader", "sample_utf8.tsv", utf8(file, false));
  Write("fuzz_tsv_reader", "awkward_utf8.tsv", utf8(awkward, false));
  Write("fuzz_json_reader", "sample.json", written(WriteJson, file));
  Write("fuzz_json_reader", "sample_structured.json", written(WriteJsonStructured, file));
  Write("fuzz_json_reader", "awkward.json", written(WriteJson, awkward));
  Write("fuzz_json_reader", "awkward_structured.json", written(WriteJsonStructured, awkward));
  const std::string json = "{\"1\": {\"source\": \"a\\/b\", \"extra\": [1, {\"x\": null}, -2.5e3], \"fuzzy\": false}}";
  Write("fuzz_json_reader", "unknown_fields.json", Bytes(json.begin(), json.end()));
}

}  // namespace
}  // namespace strandel::fuzz

int main(int argc, char** argv) {
  using namespace strandel;
  using namespace strandel::fuzz;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <samples folder> <corpus folder>\n", argv[0]);
    return 2;
  }
  corpus = argv[2];
  const std::string samplePath = std::string(argv[1]) + "/sample.txt";
  FileBytes sampleBytes;
  if (!ReadWholeFile(samplePath.c_str(), sampleBytes)) {
    std::fprintf(stderr, "cannot read %s\n", samplePath.c_str());
    return 1;
  }
  const Bytes sampleText(sampleBytes.begin(), sampleBytes.end());
  std::u16string text = DecodeUtf16Le(sampleText.data(), sampleText.size());
  EntryList sample;  // borrows from `text`
  ParsePlainText(sample, text.data(), text.size());
  if (sample.empty()) {
    std::fprintf(stderr, "no entry in %s\n", samplePath.c_str());
    return 1;
  }
  TalkTableSeeds(sample);
  TextSeeds(sampleText, sample);
  RoundTripSeeds(sample);
  DifferentialSeeds(sample);
  StandardXmlSeeds(sample);
  ExchangeSeeds(sample);
  XliffSeeds(sample);
  return failures == 0 ? 0 : 1;
}
