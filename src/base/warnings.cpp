// Grouped warnings.
//
// A hand-edited text can hold thousands of entries with the same small
// problem; printing every one would bury the rest of the output.  Each kind
// of warning shows its first few lines and then how many more there were
// (never "1 more": that one is shown).
#include <algorithm>

#include "base/base.h"

namespace strandel {

void Warnings::Add(std::string_view kind, std::string line) {
  auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.kind == kind; });
  if (group == groups_.end()) {
    groups_.push_back(Group{std::string(kind), {}, 0});
    group = groups_.end() - 1;
  }
  if (group->shown.size() < kKeptPerKind) {
    group->shown.push_back(std::move(line));
  } else {
    ++group->more;
  }
  ++total_;
}

void Warnings::Append(Warnings&& other) {
  // The groups of `other` in the order of their first warning, which is the
  // order they would have been made in here, after the groups already kept.
  for (Group& from : other.groups_) {
    auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.kind == from.kind; });
    if (group == groups_.end()) {
      groups_.push_back(Group{std::move(from.kind), {}, 0});
      group = groups_.end() - 1;
    }
    // Its shown lines come first, its further ones only counted.
    for (std::string& line : from.shown) {
      if (group->shown.size() < kKeptPerKind) {
        group->shown.push_back(std::move(line));
      } else {
        ++group->more;
      }
    }
    group->more += from.more;
  }
  total_ += other.total_;
  other.groups_.clear();
  other.total_ = 0;
}

std::vector<std::string> Warnings::TakeLines() {
  std::vector<std::string> lines;
  for (const Group& group : groups_) {
    // One line more than those shown is shown itself: "... and 1 more" would
    // take its place and say less.
    const std::size_t shown = group.more == 0 ? group.shown.size() : kShownPerKind;
    for (std::size_t i = 0; i < shown; ++i) lines.push_back("warning: " + group.shown[i]);
    const std::size_t more = group.shown.size() - shown + group.more;
    if (more != 0) lines.push_back("warning: ... and " + std::to_string(more) + " more " + group.kind);
  }
  groups_.clear();
  total_ = 0;
  return lines;
}

}  // namespace strandel
