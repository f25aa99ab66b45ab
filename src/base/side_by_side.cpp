// Pieces of work at once.
//
// The machines this program runs on have two cores or more, and some steps
// of a conversion fall into two halves that share nothing they write: the
// two halves of a large file being read, the hashing of the first and second
// half of the texts.  The second half runs on a thread of its own while this
// thread does the first; anything either half throws (std::bad_alloc) comes
// out here, on the calling thread, after both have ended, so no exception
// ever leaves a thread and none is lost.  When no thread can be started, the
// halves run one after the other: slower, the same result.  Work that falls
// into more parts than two (the ranges of records of a talk table) runs the
// same way, a thread a part.
//
// Text made in blocks (the lines of a long report) goes the other way round:
// the threads make the blocks, and this thread puts them out in their order
// while the next ones are made.  Block b is made into slot b % window once
// block b - window has been put, so memory stays at `window` blocks.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/base.h"

namespace strandel {

void RunSideBySide(const std::function<void()>& here, const std::function<void()>& there) {
  std::exception_ptr thereFailed;
  std::thread side;
  try {
    side = std::thread([&] {
      try {
        there();
      } catch (...) {
        thereFailed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    here();
    there();
    return;
  }
  std::exception_ptr hereFailed;
  try {
    here();
  } catch (...) {
    hereFailed = std::current_exception();
  }
  side.join();
  if (hereFailed) std::rethrow_exception(hereFailed);
  if (thereFailed) std::rethrow_exception(thereFailed);
}

void RunInParts(std::size_t parts, const std::function<void(std::size_t part)>& work) {
  if (parts == 0) return;
  std::vector<std::exception_ptr> failed(parts);
  auto run = [&](std::size_t part) {
    try {
      work(part);
    } catch (...) {
      failed[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::size_t> here;  // the parts no thread could be started for
  threads.reserve(parts - 1);
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(run, part);
    } catch (const std::system_error&) {
      here.push_back(part);
    }
  }
  run(0);
  for (const std::size_t part : here) run(part);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failed) {
    if (failure) std::rethrow_exception(failure);
  }
}

void RunInHalves(std::size_t count, std::size_t sideBySideFrom,
                 const std::function<void(std::size_t from, std::size_t to)>& work) {
  if (count < sideBySideFrom) {
    work(0, count);
    return;
  }
  const std::size_t half = count / 2;
  RunSideBySide([&] { work(0, half); }, [&] { work(half, count); });
}

bool FormatInBlocks(std::size_t count, std::size_t perBlock, std::size_t threads, const BlockFormat& format,
                    const BlockPut& put) {
  if (perBlock == 0) perBlock = 1;
  const std::size_t blocks = count / perBlock + (count % perBlock != 0 ? 1 : 0);
  auto here = [&](std::size_t from) {
    std::string text;
    Warnings warnings;
    for (std::size_t b = from; b < blocks; ++b) {
      text.clear();
      warnings = Warnings();
      format(0, b * perBlock, std::min(count, (b + 1) * perBlock), text, warnings);
      if (!put(text, warnings)) return false;
    }
    return true;
  };
  threads = std::min(threads, blocks);
  if (threads <= 1) return here(0);

  struct Slot {
    std::string text;
    Warnings warnings;
    std::size_t block = 0;  // the block it is for next
    bool made = false;
  };
  const std::size_t window = 2 * threads;
  std::vector<Slot> slots(window);
  for (std::size_t k = 0; k < window; ++k) slots[k].block = k;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;  // the next block a thread takes
  bool stop = false;
  std::exception_ptr failed;

  auto make = [&](std::size_t worker) {
    for (;;) {
      std::size_t b = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (stop || next >= blocks) return;
        b = next++;
        Slot& slot = slots[b % window];
        changed.wait(lock, [&] { return stop || (slot.block == b && !slot.made); });
        if (stop) return;
      }
      // The slot is this thread's until it is marked made.
      Slot& slot = slots[b % window];
      try {
        slot.text.clear();
        slot.warnings = Warnings();
        format(worker, b * perBlock, std::min(count, (b + 1) * perBlock), slot.text, slot.warnings);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failed) failed = std::current_exception();
        stop = true;
        changed.notify_all();
        return;
      }
      const std::lock_guard<std::mutex> lock(mutex);
      slot.made = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (std::size_t k = 0; k < threads; ++k) {
    try {
      workers.emplace_back(make, workers.size());
    } catch (const std::system_error&) {
      break;
    }
  }
  if (workers.empty()) return here(0);

  bool ok = true;
  for (std::size_t b = 0; b < blocks && ok; ++b) {
    Slot& slot = slots[b % window];
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stop || (slot.block == b && slot.made); });
      if (stop) break;
    }
    try {
      ok = put(slot.text, slot.warnings);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!failed) failed = std::current_exception();
      ok = false;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    slot.made = false;
    slot.block = b + window;
    if (!ok) stop = true;
    changed.notify_all();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  if (failed) std::rethrow_exception(failed);
  return ok;
}

std::size_t ThreadsFor(std::size_t units, std::size_t perThread, std::size_t most) {
  std::size_t threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (most < threads) threads = most;
  const std::size_t worth = perThread == 0 ? units : units / perThread;
  if (worth < threads) threads = worth;
  return threads == 0 ? 1 : threads;
}

}  // namespace strandel
