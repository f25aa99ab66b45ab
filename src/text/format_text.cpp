// Rendering an entry list as one text in memory: the reference the tests
// and fuzzers hold the streamed renderer (TextRenderer) to, and the texts
// they parse back.  The -d converter never uses it.
//
// FormatText writes UTF-16 code units; FormatTextBytes the bytes of -u and
// -e, in the plainest way: the frames of each form spelled out here, and
// each ID and string converted on its own, unit by unit.  ID texts and texts
// are inserted as they stand: in the plain layout the caller has made the
// escapes already.
#include <iterator>

#include "text/text.h"

namespace strandel {

std::u16string FormatText(const EntryList& entries, TextLayout layout, bool ignoreEmpty, std::uint32_t& ignored) {
  std::u16string out;
  FormatText(entries, layout, ignoreEmpty, ignored, out);
  return out;
}

void FormatText(const EntryList& entries, TextLayout layout, bool ignoreEmpty, std::uint32_t& ignored,
                std::u16string& out) {
  const LayoutFrame& frame = FrameOf(layout);
  ignored = 0;
  // The final size is known up front, so the text is allocated once.
  const std::size_t perEntry = frame.beforeId.size() + frame.afterId.size() + frame.afterText.size();
  std::size_t size = frame.head.size() + frame.tail.size();
  for (const TalkEntry& entry : entries) {
    size += perEntry + std::u16string_view(entry.id).size() + std::u16string_view(entry.text).size();
  }
  out.clear();
  out.reserve(size);
  out += frame.head;
  for (const TalkEntry& entry : entries) {
    const std::u16string_view text = entry.text;
    if (ignoreEmpty && text.empty()) {
      ++ignored;
      continue;
    }
    out += frame.beforeId;
    out += std::u16string_view(entry.id);
    out += frame.afterId;
    out += text;
    out += frame.afterText;
  }
  out += frame.tail;
}

namespace {

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The frame of a layout under -u and -e: the UTF-16 one without the
// byte-order mark and with LF alone in UTF-8, the declaration naming the
// encoding.
struct FormFrame {
  std::u16string head, beforeId, afterId, afterText, tail;
};

FormFrame FormFrameOf(TextLayout layout, bool utf8) {
  const std::u16string eol = utf8 ? u"\n" : u"\r\n";
  const std::u16string bom = utf8 ? u"" : u"\xFEFF";
  switch (layout) {
    case TextLayout::kXml: {
      const std::u16string name = utf8 ? u"UTF-8" : u"UTF-16";
      return {bom + u"<?xml version=\"1.0\" encoding=\"" + name + u"\"?>" + eol + u"<tlkList>" + eol,
              u"    <tlkElement>" + eol + u"        <tlkID>", u"</tlkID>" + eol + u"        <tlkString>",
              u"</tlkString>" + eol + u"    </tlkElement>" + eol, u"</tlkList>" + eol};
    }
    case TextLayout::kNesting:
      return {bom, u"{", u"}" + eol + u"{", u"}" + eol + eol, u""};
    case TextLayout::kPlain:
      break;
  }
  return {bom, u"{", u"}" + eol, eol + eol, u""};
}

// Appends `units` in the form: as they are (UTF-16LE or UTF-8, unpaired
// surrogates in their three bytes), or with -e as standard XML, and counts
// the special forms in `special`.  The units written as they are go out a
// run at a time, between the units written as something else.
void AppendInForm(std::vector<std::uint8_t>& out, std::u16string_view units, TextForm form,
                   SpecialUnits& special) {
  const auto put = [&](std::u16string_view some) {
    if (form.utf8) {
      AppendUtf8(out, some);
    } else {
      const std::size_t start = out.size();
      out.resize(start + 2 * some.size());
      std::uint8_t* at = out.data() + start;
      for (const char16_t unit : some) at = PutUtf16Le(at, unit);
    }
  };
  std::size_t run = 0;  // the first unit not written yet
  // Unit `i` written as `instead`.
  const auto replace = [&](std::size_t i, std::u16string_view instead) {
    put(units.substr(run, i - run));
    put(instead);
    run = i + 1;
  };
  const auto specialUnit = [&](std::size_t i) {
    const char16_t unit = units[i];
    if (special.unpaired + special.notXml == 0) special.first = unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) ++special.unpaired;
    if (!form.standardXml) return;  // as it is
    ++special.notXml;
    // <tlkUnit hex="001B"/>: four upper-case hexadecimal digits.
    char16_t element[] = u"<tlkUnit hex=\"0000\"/>";
    constexpr std::size_t kDigitsAt = 14;
    for (std::size_t k = 0; k < 4; ++k) element[kDigitsAt + k] = u"0123456789ABCDEF"[(unit >> (12 - 4 * k)) & 0xF];
    replace(i, std::u16string_view(element, std::size(element) - 1));
  };
  const char16_t* const unitAt = units.data();
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = unitAt[i];
    if (IsHigh(unit) && i + 1 < units.size() && IsLow(unitAt[i + 1])) {
      ++i;  // a pair, as it is
      continue;
    }
    if (IsHigh(unit) || IsLow(unit)) {
      specialUnit(i);
      continue;
    }
    if (!form.standardXml) continue;
    switch (unit) {
      case u'&':
        replace(i, u"&amp;");
        break;
      case u'<':
        replace(i, u"&lt;");
        break;
      case u'>':
        replace(i, u"&gt;");
        break;
      case u'\r':
        replace(i, u"&#13;");
        break;
      default:
        if ((unit < 0x20 && unit != u'\t' && unit != u'\n') || unit == 0xFFFE || unit == 0xFFFF) specialUnit(i);
    }
  }
  put(units.substr(run));
}

}  // namespace

std::vector<std::uint8_t> FormatTextBytes(const EntryList& entries, TextLayout layout, TextForm form,
                                            bool ignoreEmpty, std::uint32_t& ignored, Warnings* warnings) {
  std::vector<std::uint8_t> out;
  FormatTextBytes(entries, layout, form, ignoreEmpty, ignored, out, warnings);
  return out;
}

void FormatTextBytes(const EntryList& entries, TextLayout layout, TextForm form, bool ignoreEmpty,
                     std::uint32_t& ignored, std::vector<std::uint8_t>& out, Warnings* warnings) {
  const FormFrame frame = FormFrameOf(layout, form.utf8);
  if (layout != TextLayout::kXml) form.standardXml = false;
  const TextForm asIs{form.utf8, false};  // the frames
  out.clear();
  SpecialUnits none;
  ignored = 0;
  AppendInForm(out, frame.head, asIs, none);
  for (const TalkEntry& entry : entries) {
    const std::u16string_view id(entry.id), text(entry.text);
    if (ignoreEmpty && text.empty()) {
      ++ignored;
      continue;
    }
    AppendInForm(out, frame.beforeId, asIs, none);
    SpecialUnits inId, special;
    AppendInForm(out, id, form, inId);  // an ID read from text may hold anything
    AppendInForm(out, frame.afterId, asIs, none);
    AppendInForm(out, text, form, special);
    AppendInForm(out, frame.afterText, asIs, none);
    if (warnings != nullptr) {
      special.unpaired += inId.unpaired;
      special.notXml += inId.notXml;
      if (inId.unpaired + inId.notXml != 0) special.first = inId.first;
      WarnSpecialUnits(*warnings, id, special, form);
    }
  }
  AppendInForm(out, frame.tail, asIs, none);
}

}  // namespace strandel
