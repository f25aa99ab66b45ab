// Grouped warnings.
//
// A hand-edited text can hold thousands of entries with the same small
// problem; printing every one would bury the rest of the output.  Each kind
// of warning shows its first few lines and then how many more there were.
#include <algorithm>

#include "base/base.h"

namespace strandel {

void Warnings::Add(std::string_view kind, std::string line) {
  auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.kind == kind; });
  if (group == groups_.end()) {
    groups_.push_back(Group{std::string(kind), {}, 0});
    group = groups_.end() - 1;
  }
  if (group->shown.size() < kShownPerKind) {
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
      if (group->shown.size() < kShownPerKind) {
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
    for (const std::string& line : group.shown) lines.push_back("warning: " + line);
    if (group.more != 0) lines.push_back("warning: ... and " + std::to_string(group.more) + " more " + group.kind);
  }
  groups_.clear();
  total_ = 0;
  return lines;
}

}  // namespace strandel
