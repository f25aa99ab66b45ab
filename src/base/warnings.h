// The warnings collector: what a run found worth telling, grouped by kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace strandel {

// Warnings of one run, kept in groups to be printed on standard error (the
// front end's PrintWarnings): the first `kShownPerKind` lines of each kind,
// then one "... and N more" line for two or more; one more is shown itself.
class Warnings {
 public:
  static constexpr std::size_t kShownPerKind = 5;
  // The lines kept of each kind: those shown and the one that is shown in
  // place of "... and 1 more".  A caller that keeps lines itself before
  // adding them keeps as many.
  static constexpr std::size_t kKeptPerKind = kShownPerKind + 1;
  // `kind` names the group in the closing line ("strings the plain layout
  // cannot carry"); `line` is the whole warning ("ID 12 (entry 3): ...").
  void Add(std::string_view kind, std::string line);
  std::size_t size() const { return total_; }
  // Adds the warnings of `other`, taken from it, as if each had been added
  // here after the ones already kept, in its order: work done in parts on
  // several threads, each part with its own collector, gives the lines one
  // pass would have given.
  void Append(Warnings&& other);
  // The lines of every group in the order its first warning came, each
  // starting "warning: ", and forgets them.
  std::vector<std::string> TakeLines();

 private:
  struct Group {
    std::string kind;
    std::vector<std::string> shown;
    std::size_t more = 0;
  };
  std::vector<Group> groups_;
  std::size_t total_ = 0;
};

}  // namespace strandel
