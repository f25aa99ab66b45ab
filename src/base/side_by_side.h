// Work in two halves on two threads.
#pragma once

#include <cstddef>
#include <functional>

namespace strandel {

// Runs `here` on this thread and `there` on a second one at the same time,
// and returns when both have ended.  The two must not write to the same
// memory.  An exception thrown by either is rethrown here once both have
// ended (that of `here` first); without a second thread they run one after
// the other.
void RunSideBySide(const std::function<void()>& here, const std::function<void()>& there);

// Runs work(from, to) over the range [0, count): from `sideBySideFrom` on as
// its two halves side by side (RunSideBySide), below it in one call.
void RunInHalves(std::size_t count, std::size_t sideBySideFrom,
                 const std::function<void(std::size_t from, std::size_t to)>& work);

}  // namespace strandel
