// Writing XLIFF 1.2 and 2.0: the pairs as the XML documents translation
// tools exchange.
//
// Both versions are UTF-8 with an XML declaration, one unit per entry, the
// ID as the unit's id and as its name (1.2 resname, 2.0 name), so that a
// tool that renumbers its units still hands the ID back.  The document is
// built piece by piece, its units in blocks (WriteInBlocks) that go to the
// sink in order: one pass over the entries, memory independent of their
// number.
//
// What XML 1.0 cannot hold: U+0000 and the other C0 controls but TAB, LF and
// CR, U+FFFE, U+FFFF and a surrogate that is not half of a pair.  XLIFF 2.0
// has an inline element for exactly these, <cp hex="XXXX"/> (the code unit in
// four upper-case hexadecimal digits), inside <source> and <target>; a
// surrogate alone is written that way too, so every string comes back
// exactly.  XLIFF 1.2 has no such form: there U+FFFD stands in place of each
// such code unit, and a warning names the ID.  A note holds text only in
// both versions, so a note or a previous source text gets the same
// replacement and warning.  CR is written as "&#13;" (a raw CR would come
// back as LF), and whitespace is kept with xml:space="preserve".
//
// How the model's states are written:
//   1.2  <target state="translated"> in a <trans-unit approved="yes"> (tools
//        take a translation that is not approved for one that needs
//        review); a fuzzy translation state="needs-review-translation" and
//        not approved; an untranslated entry has no <target>.  An
//        obsolete entry is a <trans-unit restype="x-obsolete"
//        translate="no">: restype is the unit's own attribute, which tools
//        keep, and translate="no" keeps it out of the translator's way.
//   2.0  <segment state="translated">; a fuzzy translation state="initial"
//        with subState="strandel:fuzzy" beside its <target>; an untranslated
//        entry state="initial" and no <target>.  An obsolete entry is a
//        <unit type="strandel:obsolete" translate="no">.
//   Both: the notes are one <note> (1.2 from="developer": notes for the
//   translator from those who made the strings); a previous source text is a
//   second note marked from="previous-source" (1.2) or
//   category="previous-source" (2.0).
#include <cstring>
#include <string>
#include <string_view>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"
#include "exchange/xliff_common.h"

namespace strandel {

namespace {

enum class Version { k12, k20 };

// Where a string stands in the document, for escaping: element text or a
// quoted attribute value (where TAB and LF must be references too, or a
// reader would turn them into spaces).
enum class Place { kText, kAttribute };

// The pieces of a document, appended to `buffer`; the warnings about them
// go to `warnings`.  The document's head and tail are written by one, each
// block of units by one of its own (see WriteInBlocks).
class XliffWriter {
 public:
  XliffWriter(Version version, std::string& buffer, Warnings& warnings)
      : version_(version), buffer_(buffer), warnings_(warnings) {}

  void Head(const ExchangeFile& file) {
    Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    if (version_ == Version::k12) {
      Put("<xliff version=\"1.2\" xmlns=\"");
      Put(kXliff12Namespace);
      Put("\">\n  <file original=\"");
      Put(kXliffOriginal);
      Put("\" source-language=\"");
      Language(file.sourceLanguage.empty() ? std::string_view(kXliffUnknownLanguage) : file.sourceLanguage,
               "source language");
      Put("\"");
      if (!file.targetLanguage.empty()) {
        Put(" target-language=\"");
        Language(file.targetLanguage, "target language");
        Put("\"");
      }
      Put(" datatype=\"plaintext\">\n    <body>\n");
    } else {
      Put("<xliff version=\"2.0\" xmlns=\"");
      Put(kXliff20Namespace);
      Put("\" srcLang=\"");
      Language(file.sourceLanguage.empty() ? std::string_view(kXliffUnknownLanguage) : file.sourceLanguage,
               "source language");
      Put("\"");
      // 2.0 requires trgLang of a document that holds a <target>.
      if (!file.targetLanguage.empty() || file.hasTargets) {
        Put(" trgLang=\"");
        Language(file.targetLanguage.empty() ? std::string_view(kXliffUnknownLanguage) : file.targetLanguage,
                 "target language");
        Put("\"");
      }
      Put(">\n  <file id=\"f1\">\n");
    }
  }

  void Unit(const EntryView& entry) {
    if (version_ == Version::k12) {
      Unit12(entry);
    } else {
      Unit20(entry);
    }
  }

  void Tail() {
    Put(version_ == Version::k12 ? "    </body>\n  </file>\n</xliff>\n" : "  </file>\n</xliff>\n");
  }

 private:
  void Put(std::string_view text) { buffer_ += text; }

  void Unit12(const EntryView& entry) {
    id_ = entry.id;
    idText_ = FormatExchangeId(entry.id);
    Put("      <trans-unit id=\"");
    Put(idText_);
    Put("\" resname=\"");
    Put(idText_);
    Put("\"");
    if (entry.translated && !entry.fuzzy) Put(" approved=\"yes\"");
    if (entry.obsolete) {
      Put(" restype=\"");
      Put(kObsoleteRestype);
      Put("\" translate=\"no\"");
    }
    Put(" xml:space=\"preserve\">\n        <source>");
    Units(entry.source, Place::kText, true, "source");
    Put("</source>\n");
    if (entry.translated) {
      Put(entry.fuzzy ? "        <target state=\"needs-review-translation\">" : "        <target state=\"translated\">");
      Units(entry.target, Place::kText, true, "target");
      Put("</target>\n");
    }
    if (!entry.notes.empty()) {
      Put("        <note from=\"developer\">");
      Utf8(entry.notes, Place::kText, "notes");
      Put("</note>\n");
    }
    if (entry.hasPreviousSource) {
      Put("        <note from=\"");
      Put(kPreviousSourceNote);
      Put("\">");
      Units(entry.previousSource, Place::kText, false, "previous source text");
      Put("</note>\n");
    }
    Put("      </trans-unit>\n");
  }

  void Unit20(const EntryView& entry) {
    id_ = entry.id;
    idText_ = FormatExchangeId(entry.id);
    Put("    <unit id=\"");
    Put(idText_);
    Put("\" name=\"");
    Put(idText_);
    Put("\"");
    if (entry.obsolete) {
      Put(" type=\"");
      Put(kObsoleteType);
      Put("\" translate=\"no\"");
    }
    Put(" xml:space=\"preserve\">\n");
    if (!entry.notes.empty() || entry.hasPreviousSource) {
      Put("      <notes>\n");
      if (!entry.notes.empty()) {
        Put("        <note>");
        Utf8(entry.notes, Place::kText, "notes");
        Put("</note>\n");
      }
      if (entry.hasPreviousSource) {
        Put("        <note category=\"");
        Put(kPreviousSourceNote);
        Put("\">");
        Units(entry.previousSource, Place::kText, false, "previous source text");
        Put("</note>\n");
      }
      Put("      </notes>\n");
    }
    if (!entry.translated) {
      Put("      <segment state=\"initial\">\n");
    } else if (entry.fuzzy) {
      Put("      <segment state=\"initial\" subState=\"");
      Put(kFuzzySubState);
      Put("\">\n");
    } else {
      Put("      <segment state=\"translated\">\n");
    }
    Put("        <source>");
    Units(entry.source, Place::kText, true, "source");
    Put("</source>\n");
    if (entry.translated) {
      Put("        <target>");
      Units(entry.target, Place::kText, true, "target");
      Put("</target>\n");
    }
    Put("      </segment>\n    </unit>\n");
  }

  // A language tag as an attribute value.
  void Language(std::string_view tag, const char* what) {
    languages_ = true;
    Utf8(tag, Place::kAttribute, what);
    languages_ = false;
  }

  // UTF-8 text (notes, a language tag), decoded leniently: a byte that
  // starts no character is a code unit XML cannot carry, written as U+FFFD.
  void Utf8(std::string_view text, Place place, const char* what) {
    units_.clear();
    std::size_t invalid = 0;
    DecodeUtf8Leniently(text, units_, invalid);
    Units(units_, place, false, what, invalid);
  }

  // The code units of one string, escaped.  `inline` says whether <cp/> may
  // stand here (the text of <source> and <target> in 2.0).  `invalidUtf8`
  // counts bytes of a UTF-8 text that were not UTF-8, already U+FFFD.
  void Units(std::u16string_view units, Place place, bool inlineCodes, const char* what,
             std::size_t invalidUtf8 = 0) {
    const bool cp = inlineCodes && version_ == Version::k20;
    std::size_t lost = 0;
    char16_t firstLost = 0;
    // Straight into the buffer, which goes to the sink after the string
    // (a string is at most a talk table's string: memory stays linear),
    // through a pointer: room for three bytes a unit (the most of its UTF-8),
    // made larger before a longer form (a reference, <cp/>) is written, and
    // cut to what was written at the end.
    std::string& out = buffer_;
    const std::size_t start = out.size();
    out.resize(start + 3 * units.size());
    char* at = out.data() + start;
    char* end = out.data() + out.size();
    const auto put = [&](std::string_view form, std::size_t left) {
      if (static_cast<std::size_t>(end - at) < form.size() + 3 * left) {
        const auto used = static_cast<std::size_t>(at - out.data());
        out.resize(used + form.size() + 3 * left + 64);
        at = out.data() + used;
        end = out.data() + out.size();
      }
      std::memcpy(at, form.data(), form.size());
      at += form.size();
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
      // Most text is ASCII that needs no escape: four units at a time while
      // it is.
      while (i + 4 <= units.size()) {
        const std::uint64_t four = exchange_internal::LoadFourUnits(units.data() + i);
        if (exchange_internal::AnyUnitPastAscii(four) || exchange_internal::AnyUnitBelow(four, 0x20) ||
            exchange_internal::AnyUnitIs(four, u'&') || exchange_internal::AnyUnitIs(four, u'<') ||
            exchange_internal::AnyUnitIs(four, u'>') || exchange_internal::AnyUnitIs(four, u'"')) {
          break;
        }
        for (std::size_t k = 0; k < 4; ++k) at[k] = static_cast<char>(units[i + k]);
        at += 4;
        i += 4;
      }
      if (i == units.size()) break;
      const char16_t unit = units[i];
      if (unit >= 0x20 && unit < 0x80 && unit != u'&' && unit != u'<' && unit != u'>' && unit != u'"') {
        *at++ = static_cast<char>(unit);
        continue;
      }
      const std::size_t left = units.size() - i - 1;
      switch (unit) {
        case u'&':
          put("&amp;", left);
          continue;
        case u'<':
          put("&lt;", left);
          continue;
        case u'>':
          put("&gt;", left);
          continue;
        case u'"':
          put(place == Place::kAttribute ? "&quot;" : "\"", left);
          continue;
        case u'\r':
          put("&#13;", left);
          continue;
        case u'\n':
          put(place == Place::kAttribute ? "&#10;" : "\n", left);
          continue;
        case u'\t':
          put(place == Place::kAttribute ? "&#9;" : "\t", left);
          continue;
        default:
          break;
      }
      char32_t point = unit;
      if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
        point = CombineSurrogates(unit, units[i + 1]);
        ++i;
      } else if (!XmlCanHoldUnit(unit)) {
        if (cp) {
          put("<cp hex=\"" + Hex4(unit) + "\"/>", left);
          continue;
        }
        if (lost++ == 0) firstLost = unit;
        point = 0xFFFD;
      }
      // At most three bytes a unit: a pair's four are two units' room.
      at += PutUtf8(at, point);
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    if (lost != 0 || invalidUtf8 != 0) Warn(what, lost, firstLost, invalidUtf8);
  }

  // "ID 12: XLIFF 1.2 cannot carry the source exactly: U+0000, which XML
  // 1.0 cannot hold, written as U+FFFD" (the languages have no ID).
  void Warn(const char* what, std::size_t lost, char16_t first, std::size_t invalidUtf8) {
    const std::string_view format = version_ == Version::k12 ? "XLIFF 1.2" : "XLIFF 2.0";
    std::string why;
    if (lost != 0) {
      why = "U+" + Hex4(first);
      why += lost > 1 ? " and " + std::to_string(lost - 1) + " more code units XML 1.0 cannot hold"
                      : ", which XML 1.0 cannot hold";
    }
    if (invalidUtf8 != 0) {
      if (lost != 0) why += ", and ";
      why += std::to_string(invalidUtf8) + (invalidUtf8 > 1 ? " bytes that are not UTF-8" : " byte that is not UTF-8");
    }
    why += ", written as U+FFFD";
    if (languages_) {
      warnings_.Add("strings " + std::string(format) + " cannot carry exactly",
                    std::string(format) + " cannot carry the " + what + " exactly: " + why);
    } else {
      exchange_internal::WarnNotCarried(warnings_, format, id_, what, why);
    }
  }

  Version version_;
  std::string& buffer_;
  Warnings& warnings_;
  std::uint32_t id_ = 0;     // the entry being written, for warnings
  std::string idText_;       // its ID as the file gives it
  bool languages_ = false;   // writing the languages, which have no ID
  std::u16string units_;     // reused for UTF-8 texts
};

class DocumentWriter final : public exchange_internal::FormatWriter {
 public:
  DocumentWriter(Version version, const ExchangeFile& file) : version_(version), file_(file) {}
  void Head(std::string& text, Warnings& warnings) override { XliffWriter(version_, text, warnings).Head(file_); }
  void Entries(std::span<const EntryView> entries, std::string& text, Warnings& warnings) const override {
    XliffWriter units(version_, text, warnings);
    for (const EntryView& entry : entries) units.Unit(entry);
  }
  void Tail(std::size_t, std::string& text, Warnings& warnings) override {
    XliffWriter(version_, text, warnings).Tail();
  }

 private:
  Version version_;
  const ExchangeFile& file_;
};

}  // namespace

namespace exchange_internal {

std::unique_ptr<FormatWriter> MakeXliffWriter(const ExchangeFile& file, bool version20) {
  return std::make_unique<DocumentWriter>(version20 ? Version::k20 : Version::k12, file);
}

}  // namespace exchange_internal

bool WriteXliff12(const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  DocumentWriter writer(Version::k12, file);
  return exchange_internal::WriteWhole(writer, file, out, warnings);
}

bool WriteXliff20(const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  DocumentWriter writer(Version::k20, file);
  return exchange_internal::WriteWhole(writer, file, out, warnings);
}

}  // namespace strandel
