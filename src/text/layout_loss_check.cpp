// Warning, record by record, about strings the chosen layout of -d cannot
// give back.
//
// Each string is checked as it is rendered (CheckTextInLayout), so the
// warnings cost no second pass over the table.  A string of the XML layout
// that holds "</tlkList>" harms only the records written after it, and only
// the first such string counts (the reader ends the list at the first one):
// its warning waits until another record is rendered.
#include "text/text.h"

namespace strandel {

namespace {

std::string Narrow(std::u16string_view id) {
  std::string out;
  out.reserve(id.size());
  for (const char16_t c : id) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::string Where(std::size_t number, std::u16string_view id) {
  return "ID " + Narrow(id) + " (entry " + std::to_string(number) + ")";
}

}  // namespace

void LayoutLossCheck::Rendered(std::u16string_view id, std::u16string_view text) {
  const std::size_t record = ++number_;
  if (!listEndWarning_.empty()) {
    warnings_.Add("strings that end the XML list early", std::move(listEndWarning_));
    listEndWarning_.clear();
  }
  const TextLoss loss = CheckTextInLayout(layout_, text);
  if (loss.fate == TextFate::kKept) return;
  const std::string layout(LayoutOption(layout_));
  if (loss.fate == TextFate::kChanged) {
    warnings_.Add("strings " + layout + " cannot give back",
                  Where(record, id) + ": " + layout + " cannot give this string back (it holds " + loss.reason +
                      "); use " + LayoutsThatKeep(text));
    return;
  }
  if (listEndSeen_) return;
  listEndSeen_ = true;
  listEndWarning_ = Where(record, id) + ": this string holds </tlkList>, where reading -x back ends the list, so " +
                    "the strings after it are lost; use " + LayoutsThatKeep(text);
}

}  // namespace strandel
