// The fixed prefix of a talk table.
//
// Every file the encoder writes starts with the same 120 bytes:
//
//   offset  size  contents
//        0    28  header: "GFF " "V4.0" "PC  " "TLK " "V0.5", struct count 2,
//                 data offset 120
//       28    16  struct 0 "HTLK": 3 fields at file offset 60, records of 12 bytes
//       44    16  struct 1 "HSTR": 2 fields at file offset 96, records of 8 bytes
//       60    36  HTLK fields: string list, tree list, bit-stream list
//       96    24  HSTR fields: string ID, bit offset
//
// A field entry is label (32 bits), type number (16), flags (16) and offset
// in its struct's record (32).  Flag 0x8000 marks a list; 0x4000 with it a
// list of structs, whose type number is then the element struct's index.
// The reader checks only the five tags; the tables are written for other
// tools that read GFF containers generically.
#include "tlk/tlk.h"

namespace strandel {

namespace {

void AppendTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

void AppendField(std::vector<std::uint8_t>& out, std::uint32_t label, std::uint16_t type, std::uint16_t flags,
                 std::uint32_t offset) {
  AppendU32(out, label);
  AppendU32(out, static_cast<std::uint32_t>(type) | static_cast<std::uint32_t>(flags) << 16);
  AppendU32(out, offset);
}

// Field type numbers of the container used here.
constexpr std::uint16_t kTypeUint32 = 4;
constexpr std::uint16_t kTypeInt32 = 5;
constexpr std::uint16_t kStructHstr = 1;  // a struct list names its element struct by index
constexpr std::uint16_t kFlagList = 0x8000;
constexpr std::uint16_t kFlagStructList = 0xC000;

// Field labels of the talk table.
constexpr std::uint32_t kLabelStringId = 19004;
constexpr std::uint32_t kLabelBitOffset = 19005;
constexpr std::uint32_t kLabelStringList = 19006;
constexpr std::uint32_t kLabelTreeList = 19007;
constexpr std::uint32_t kLabelBitStream = 19008;

FixedPrefix MakeFixedPrefix() {
  FixedPrefix p;
  AppendTag(p.header, "GFF ");
  AppendTag(p.header, "V4.0");
  AppendTag(p.header, "PC  ");
  AppendTag(p.header, "TLK ");
  AppendTag(p.header, "V0.5");
  AppendU32(p.header, 2);                 // struct count
  AppendU32(p.header, kFixedPrefixSize);  // the data block follows the prefix

  AppendTag(p.htlk, "HTLK");
  AppendU32(p.htlk, 3);   // fields
  AppendU32(p.htlk, 60);  // file offset of its first field entry
  AppendU32(p.htlk, 12);  // record size: three list offsets
  AppendTag(p.hstr, "HSTR");
  AppendU32(p.hstr, 2);
  AppendU32(p.hstr, 96);
  AppendU32(p.hstr, 8);   // record size: ID and bit offset

  AppendField(p.htlkFields, kLabelStringList, kStructHstr, kFlagStructList, 0);
  AppendField(p.htlkFields, kLabelTreeList, kTypeInt32, kFlagList, 4);
  AppendField(p.htlkFields, kLabelBitStream, kTypeUint32, kFlagList, 8);
  AppendField(p.hstrFields, kLabelStringId, kTypeUint32, 0, 0);
  AppendField(p.hstrFields, kLabelBitOffset, kTypeUint32, 0, 4);
  return p;
}

}  // namespace

const FixedPrefix& GetFixedPrefix() {
  static const FixedPrefix prefix = MakeFixedPrefix();
  return prefix;
}

}  // namespace strandel
