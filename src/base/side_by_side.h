// Work in two halves, or in parts, on threads of their own.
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

// Runs work(0), ..., work(parts - 1) at the same time: the first on this
// thread, each other on a thread of its own; returns when all have ended.
// The parts must not write to the same memory.  The first exception thrown
// (by part number) is rethrown here once all have ended; parts whose thread
// cannot be started run on this thread after the first.
void RunInParts(std::size_t parts, const std::function<void(std::size_t part)>& work);

// Runs work(from, to) over the range [0, count): from `sideBySideFrom` on as
// its two halves side by side (RunSideBySide), below it in one call.
void RunInHalves(std::size_t count, std::size_t sideBySideFrom,
                 const std::function<void(std::size_t from, std::size_t to)>& work);

// How many threads a piece of work of `units` is worth when each thread
// should have at least `perThread` of them: at most the cores the system
// has (std::thread::hardware_concurrency, 1 when it cannot tell) and at
// most `most`, at least 1.
std::size_t ThreadsFor(std::size_t units, std::size_t perThread, std::size_t most);

}  // namespace strandel
