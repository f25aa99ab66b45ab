// One version of a table, as the commands that compare by ID read it: a
// talk table decoded into its entries, or a text read as -c reads it.
//
// A table is decoded by its own decoder into a compact list of its own:
// each record as its 32-bit ID, its code units as UTF-16LE and a U+0000
// after them (a decoded string never holds U+0000, which ends it), so the
// entries are views of one buffer and a table of a million strings costs
// its texts and little more.
#include <cstring>

#include "app/compare_commands.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

// Records as "ID (4 bytes), units, U+0000" one after the other.
class EntryCollector final : public DecodeSink {
 public:
  explicit EntryCollector(BufferedSink& out) : out_(out) {}
  BufferedSink& out() override { return out_; }
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override {
    PutUtf16Le(bytes, unit);
    return 2;
  }
  std::uint8_t* WriteBefore(std::uint32_t id, std::uint8_t* at) const override {
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<std::uint8_t>(id >> shift);
    return at;
  }
  std::uint8_t* WriteAfter(std::uint8_t* at) const override {
    *at++ = 0;
    *at++ = 0;
    return at;
  }
  bool skipsEmpty() const override { return false; }

 private:
  BufferedSink& out_;
};

// A sink into the version's buffer (FileBytes: its bytes are not zeroed
// before they are written).
class BytesSink final : public ByteSink {
 public:
  explicit BytesSink(FileBytes& bytes) : bytes_(bytes) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }

 private:
  FileBytes& bytes_;
};

int ReadTable(const char* path, const OptionFlags& flags, Version& version) {
  TalkTableLists lists;
  const TlkResult opened = OpenTalkTable(version.file.data(), version.file.size(), lists);
  if (!opened) {
    PrintNote("cannot decode '" + std::string(path) + "': " + opened.description);
    return kCommandError;
  }
  BytesSink bytes(version.decoded);
  BufferedSink buffered(bytes);
  EntryCollector collector(buffered);
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  DecodeReport report;
  const TlkResult decoded = DecodeTalkTable(lists, collector, options, report);
  if (!decoded) {
    PrintNote("cannot decode '" + std::string(path) + "': " + decoded.description);
    return kCommandError;
  }
  buffered.Flush();
  FileBytes().swap(version.file);
  // The decoded bytes are whole now and never move again: read as code
  // units in place, and the entries are views of them.
  const char16_t* at = Utf16LeInPlace(version.decoded.data(), version.decoded.size());
  const char16_t* end = at == nullptr ? at : at + version.decoded.size() / 2;
  version.entries.reserve(report.records);
  while (end - at >= 3) {
    const std::uint32_t id = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 16;
    at += 2;
    const char16_t* text = at;
    while (*at != 0) ++at;
    version.entries.push_back({id, std::u16string_view(text, static_cast<std::size_t>(at - text))});
    ++at;
  }
  return kCommandDone;
}

}  // namespace

int ReadVersion(const char* path, const OptionFlags& flags, Version& version, Warnings& warnings) {
  int error = 0;
  if (!ReadWholeFile(path, version.file, &error)) {
    ReportReadFailure(path, error);
    return kCommandError;
  }
  if (version.file.size() >= 4 && std::memcmp(version.file.data(), "GFF ", 4) == 0) {
    version.table = true;
    return ReadTable(path, flags, version);
  }
  LayoutRead read;
  const int parsed = ReadTextEntries(path, flags, version.file, version.units, version.list, warnings, read);
  if (parsed == kOptionError) {
    PrintNote(read.refusal);
    return kCommandError;
  }
  if (parsed != kSuccess) return kCommandError;
  version.entries.reserve(version.list.size());
  for (const TalkEntry& entry : version.list) version.entries.push_back({ParseId(entry.id), entry.text});
  return kCommandDone;
}

}  // namespace strandel
