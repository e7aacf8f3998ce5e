#include "files/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace gmf {
namespace {

class WorkersTest : public ::testing::TestWithParam<unsigned> {};

// Files that each split into parts and join them in order, as a folder run of large files does:
// every part runs once, each file sees its parts' results in its own order, and nothing waits on
// itself however few threads there are.
TEST_P(WorkersTest, FilesJoinTheirPartsInOrder) {
  Workers workers(GetParam());
  constexpr size_t kFiles = 9, kParts = 40;
  std::vector<std::vector<size_t>> joined(kFiles);
  std::atomic<size_t> ran{0};
  workers.forEach(kFiles, [&](size_t f) {
    std::vector<size_t> results(kParts, 0);
    Workers::Parts parts(workers);
    for (size_t p = 0; p < kParts; ++p) {
      parts.add([&results, &ran, f, p] {
        results[p] = f * 1000 + p;
        ++ran;
      });
    }
    for (size_t p = 0; p < kParts; ++p) {
      parts.wait(p);
      joined[f].push_back(results[p]);
    }
  });
  EXPECT_EQ(ran.load(), kFiles * kParts);
  for (size_t f = 0; f < kFiles; ++f) {
    ASSERT_EQ(joined[f].size(), kParts);
    for (size_t p = 0; p < kParts; ++p) EXPECT_EQ(joined[f][p], f * 1000 + p);
  }
}

// A part that throws hands its exception to the one who waits for it; the others are unharmed.
TEST_P(WorkersTest, APartsFailureReachesItsWaiter) {
  Workers workers(GetParam());
  Workers::Parts parts(workers);
  int after = 0;
  parts.add([] { throw std::runtime_error("part 0 failed"); });
  parts.add([&after] { after = 1; });
  EXPECT_THROW(parts.wait(0), std::runtime_error);
  parts.wait(1);
  EXPECT_EQ(after, 1);
}

// Leaving a set of parts early (an error found in an earlier object) waits for those running and
// drops those not started; nothing runs against what has gone.
TEST_P(WorkersTest, PartsLeftEarlyAreDroppedOrAwaited) {
  Workers workers(GetParam());
  std::atomic<int> ran{0};
  {
    Workers::Parts parts(workers);
    for (int p = 0; p < 200; ++p) parts.add([&ran] { ++ran; });
    parts.wait(0);
  }
  const int seen = ran.load();
  EXPECT_GE(seen, 1);
  EXPECT_LE(seen, 200);
  workers.forEach(4, [](size_t) {});  // the dropped parts are gone from the queue
  EXPECT_EQ(ran.load(), seen);
}

// Every index of a run is handed out once, and a failing one is reported after all have run.
TEST_P(WorkersTest, ForEachRunsEachIndexOnce) {
  Workers workers(GetParam());
  std::vector<std::atomic<int>> seen(100);
  EXPECT_THROW(workers.forEach(seen.size(),
                               [&](size_t i) {
                                 ++seen[i];
                                 if (i == 50) throw std::runtime_error("file 50");
                               }),
               std::runtime_error);
  for (const auto& s : seen) EXPECT_EQ(s.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkersTest, ::testing::Values(1u, 2u, 5u));

}  // namespace
}  // namespace gmf
