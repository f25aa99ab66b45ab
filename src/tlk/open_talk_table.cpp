// Opening a talk table: header check and location of the three lists.
//
// The reader looks at very little of the container: the five tags, the data
// offset at byte 24 and the root record.  The string list is always taken
// directly behind the 12-byte root record (data offset 12), whatever the
// root record says about it; the tree list and the bit stream are found
// through the root record's second and third offsets.  Struct and field
// tables are not consulted, so a file whose tables differ from ours but whose
// tags and data block are right reads as usual.
//
// The file comes from outside, so every offset and count is checked against
// the buffer before anything is located: a list whose elements would reach
// past the end makes the file unreadable.  All arithmetic is done in 64 bits
// so no sum can wrap around.  Each refusal says which check failed and where,
// so that a user can tell a damaged table from a file of another kind.
#include <cstring>

#include "tlk/tlk.h"

namespace strandel {

namespace {

constexpr std::size_t kHeaderSize = 28;       // five tags, struct count, data offset
constexpr std::size_t kDataOffsetAt = 24;
constexpr std::uint64_t kRootRecordSize = 12; // three list offsets
constexpr std::uint64_t kStringListAt = 12;   // the string list follows the root record
constexpr std::uint64_t kTreeOffsetAt = 4;    // root record fields, data-block relative
constexpr std::uint64_t kBitsOffsetAt = 8;

constexpr char kContainerTags[] = "GFF V4.0PC  ";  // magic, container version, platform
constexpr char kTypeTag[] = "TLK ";
constexpr char kVersionTag[] = "V0.5";
constexpr std::size_t kTypeAt = 12;
constexpr std::size_t kVersionAt = 16;

// Bytes of a tag as they can be shown in a message: printable ASCII as it
// is, anything else as a dot.
std::string Shown(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    out.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
  }
  return out;
}

TlkResult Refuse(TlkStatus status, std::uint64_t offset, std::string description) {
  return {status, offset, std::move(description)};
}

// What a list is called in messages and the size of one element.
struct ListKind {
  const char* name;
  const char* elements;
  std::uint64_t width;
};
constexpr ListKind kStringList{"string list", "records", 8};
constexpr ListKind kTreeList{"tree list", "values", 4};
constexpr ListKind kBitStream{"bit stream", "words", 4};

// A list at data-block offset `at`: its 32-bit count, then the elements,
// of which the first `read` are needed.  Refused if any of that lies outside
// the file.
TlkResult LocateList(const std::uint8_t* buff, std::uint64_t size, std::uint64_t data, std::uint64_t at,
                     const ListKind& kind, std::uint32_t& count, const std::uint8_t*& first,
                     bool halfOfTree = false) {
  const std::uint64_t start = data + at;
  if (start + 4 > size) {
    return Refuse(TlkStatus::kPastEnd, start,
                  std::string("the ") + kind.name + " starts at byte " + std::to_string(start) +
                      ", past the end of the file (" + std::to_string(size) + " bytes)");
  }
  count = ReadU32(buff + start);
  // The tree list is read as whole pairs of values; an odd last value is
  // never read and so need not be present.
  const std::uint64_t needed = halfOfTree ? 8 * std::uint64_t{count / 2} : kind.width * count;
  if (start + 4 + needed > size) {
    return Refuse(TlkStatus::kPastEnd, start,
                  std::string("the ") + kind.name + " (" + std::to_string(count) + " " + kind.elements +
                      " at byte " + std::to_string(start) + ") reaches past the end of the file (" +
                      std::to_string(size) + " bytes)");
  }
  first = buff + start + 4;
  return {};
}

TlkResult CheckTags(const std::uint8_t* buff, std::size_t size) {
  if (buff == nullptr || size < kHeaderSize) {
    return Refuse(TlkStatus::kTooShort, 0,
                  "the file is " + std::to_string(buff == nullptr ? 0 : size) +
                      " bytes long, too short for the 28-byte header of a talk table");
  }
  if (std::memcmp(buff, kContainerTags, kTypeAt) != 0) {
    return Refuse(TlkStatus::kWrongMagic, 0,
                  "it does not start with the tags \"GFF V4.0PC  \" of a talk table but with \"" +
                      Shown(buff, kTypeAt) + "\"");
  }
  if (std::memcmp(buff + kTypeAt, kTypeTag, 4) != 0) {
    return Refuse(TlkStatus::kWrongType, kTypeAt,
                  "its file type is \"" + Shown(buff + kTypeAt, 4) + "\", not the talk table's \"TLK \"");
  }
  if (std::memcmp(buff + kVersionAt, kVersionTag, 4) != 0) {
    return Refuse(TlkStatus::kWrongVersion, kVersionAt,
                  "it is a talk table of version \"" + Shown(buff + kVersionAt, 4) +
                      "\"; only version \"V0.5\" can be read");
  }
  return {};
}

}  // namespace

TlkResult OpenTalkTable(const std::uint8_t* buff, std::size_t size, TalkTableLists& lists) {
  lists = TalkTableLists{};
  TlkResult result = CheckTags(buff, size);
  if (!result) return result;

  const std::uint64_t total = size;
  const std::uint64_t data = ReadU32(buff + kDataOffsetAt);
  if (data + kRootRecordSize > total) {
    return Refuse(TlkStatus::kPastEnd, kDataOffsetAt,
                  "the data block at byte " + std::to_string(data) +
                      " leaves no room for its 12-byte root record in a file of " + std::to_string(total) + " bytes");
  }
  const std::uint64_t treeAt = ReadU32(buff + data + kTreeOffsetAt);
  const std::uint64_t bitsAt = ReadU32(buff + data + kBitsOffsetAt);

  TalkTableLists found;
  result = LocateList(buff, total, data, treeAt, kTreeList, found.treeValueCount, found.tree, true);
  if (result) result = LocateList(buff, total, data, kStringListAt, kStringList, found.pairCount, found.pairs);
  if (result) result = LocateList(buff, total, data, bitsAt, kBitStream, found.wordCount, found.words);
  if (result) lists = found;
  return result;
}

}  // namespace strandel
