// Work in two halves on two threads: both run, and an exception of either
// reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/base.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

TEST(RunSideBySide, RunsBothHalvesAtOnce) {
  // Each half waits for the other to have started: were they run one after
  // the other, the first would wait forever (the test's timeout would fail it).
  std::atomic<int> started{0};
  int here = 0, there = 0;
  auto half = [&](int& result, int value) {
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
    result = value;
  };
  RunSideBySide([&] { half(here, 1); }, [&] { half(there, 2); });
  EXPECT_EQ(here, 1);
  EXPECT_EQ(there, 2);
}

TEST(RunSideBySide, AnExceptionOfEitherHalfComesOutAfterBothEnded) {
  struct Case {
    const char* name;
    bool hereThrows, thereThrows;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"this thread's half", true, false, "here"},
      {"the other thread's half", false, true, "there"},
      {"both: this thread's first", true, true, "here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool hereEnded = false, thereEnded = false;
    std::string caught;
    try {
      RunSideBySide(
          [&] {
            hereEnded = true;
            if (c.hereThrows) throw std::runtime_error("here");
          },
          [&] {
            thereEnded = true;
            if (c.thereThrows) throw std::runtime_error("there");
          });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, c.expected);
    EXPECT_TRUE(hereEnded);
    EXPECT_TRUE(thereEnded);
  }
}

}  // namespace
}  // namespace strandel::test
