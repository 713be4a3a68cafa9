#include "engine/runtime/parallel_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/runtime/parallel_rows_impl.h"
#include "engine/runtime/parallel_rows_testing.h"
#include "engine/runtime/row_crew_impl.h"

namespace morix {
namespace {

// Threads as the runner sees them, with a pinned hardware count and an optional refusal of the n-th start.
struct FakeThreads {
  unsigned hardware = 6;
  int refuseStart = 0;  // 1-based start that fails; 0 never
  bool refuseWithBadAlloc = false;
  int startsAttempted = 0;
  int started = 0;
  int workers = 0;  // as told by WillUse

  unsigned HardwareThreads() const { return hardware; }
  void WillUse(int32_t count) { workers = count; }
  template <class F>
  std::thread Start(F& workerLoop) {
    ++startsAttempted;
    if (startsAttempted == refuseStart) {
      if (refuseWithBadAlloc) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++started;
    return std::thread(workerLoop);
  }
};

// Which thread ran each row, and in which order rows were visited.
struct RowLog {
  std::mutex mutex;
  std::vector<std::thread::id> threadOfRow;
  std::vector<int> visits;  // per row
  std::vector<int32_t> order;

  explicit RowLog(int32_t rows)
      : threadOfRow(static_cast<size_t>(std::max(rows, 0))), visits(threadOfRow.size()) {}
  void Visit(int32_t row) {
    std::lock_guard lock(mutex);
    threadOfRow[static_cast<size_t>(row)] = std::this_thread::get_id();
    ++visits[static_cast<size_t>(row)];
    order.push_back(row);
  }
  bool AllOnce() const {
    for (int v : visits)
      if (v != 1) return false;
    return true;
  }
  bool AllOn(std::thread::id id) const {
    for (auto t : threadOfRow)
      if (t != id) return false;
    return true;
  }
};

struct RunCase {
  const char* name;
  int32_t rows;
  unsigned hardware;
  int expectedStarts;
  bool serialInOrder;  // all rows on the caller, in increasing order
};

constexpr RunCase kRunCases[] = {
    {"zero_rows", 0, 6, 0, true},
    {"negative_rows", -5, 6, 0, true},
    {"below_threshold_runs_serially", 127, 6, 0, true},
    {"one_hardware_thread", 128, 1, 0, true},
    {"unknown_hardware_threads", 128, 0, 0, true},
    {"six_hardware_threads", 128, 6, 5, false},
    {"sixteen_hardware_threads_still_five_extra", 128, 16, 5, false},
    {"two_hardware_threads", 1000, 2, 1, false},
    {"rows_not_multiple_of_chunk", 130, 3, 2, false},
};

TEST(ParallelRows, StartsTheRightThreadsAndVisitsEveryRowOnce) {
  for (const RunCase& c : kRunCases) {
    SCOPED_TRACE(c.name);
    FakeThreads threads{.hardware = c.hardware};
    RowLog log(c.rows);
    detail::RunParallelRows(
        c.rows, [&](int32_t row) { log.Visit(row); }, threads);
    EXPECT_EQ(threads.started, c.expectedStarts);
    EXPECT_TRUE(log.AllOnce());
    if (c.serialInOrder) {
      EXPECT_TRUE(log.AllOn(std::this_thread::get_id()));
      std::vector<int32_t> expected;
      for (int32_t r = 0; r < c.rows; ++r) expected.push_back(r);
      EXPECT_EQ(log.order, expected);
    }
  }
}

// Within a chunk of 8 one thread visits the rows in increasing order; 130 rows end with a chunk of two.
TEST(ParallelRows, ChunksOfEightStayOnOneThread) {
  FakeThreads threads{.hardware = 6};
  RowLog log(130);
  detail::RunParallelRows(
      130, [&](int32_t row) { log.Visit(row); }, threads);
  ASSERT_TRUE(log.AllOnce());
  for (int32_t first = 0; first < 130; first += 8) {
    const int32_t end = std::min(first + 8, 130);
    std::vector<int32_t> seen;
    for (int32_t row : log.order)
      if (row >= first && row < end) seen.push_back(row);
    for (int32_t row = first; row < end; ++row) {
      EXPECT_EQ(log.threadOfRow[static_cast<size_t>(row)], log.threadOfRow[static_cast<size_t>(first)])
          << row;
      EXPECT_EQ(seen[static_cast<size_t>(row - first)], row);
    }
  }
}

// Bands are few and each is much work: from two on they are shared, one at a time, and no more threads start
// than there are bands.
TEST(ParallelRows, BandsAreSharedOneAtATimeFromTwoOn) {
  const struct {
    const char* name;
    int32_t bands;
    int expectedStarts;
  } cases[] = {{"one_band_stays_on_the_caller", 1, 0},
               {"two_bands_two_threads", 2, 1},
               {"four_bands_four_threads", 4, 3},
               {"many_bands_at_most_six_threads", 72, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeThreads threads{.hardware = 6};
    RowLog log(c.bands);
    detail::RunParallelRows(
        c.bands, [&](int32_t band) { log.Visit(band); }, threads, 0, detail::kBandGrain);
    EXPECT_EQ(threads.started, c.expectedStarts);
    EXPECT_TRUE(log.AllOnce());
  }
}

TEST(ParallelRows, ACapLowersTheWorkersButNeverRaisesThem) {
  const struct {
    const char* name;
    unsigned hardware;
    int32_t cap;
    int expectedStarts;
  } cases[] = {
      {"cap_one_runs_on_the_caller", 6, 1, 0},
      {"cap_two", 6, 2, 1},
      {"no_cap", 6, 0, 5},
      {"cap_above_the_limit", 6, 9, 5},
      {"cap_above_hardware", 2, 4, 1},
      {"negative_is_none", 6, -3, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeThreads threads{.hardware = c.hardware};
    RowLog log(1000);
    detail::RunParallelRows(
        1000, [&](int32_t row) { log.Visit(row); }, threads, c.cap);
    EXPECT_EQ(threads.started, c.expectedStarts);
    EXPECT_TRUE(log.AllOnce());
  }
}

// The distinct threads that ran the rows of one call, the rows waiting (one second in all) until `wanted`
// threads have shown up, so that every thread the runner starts gets rows.
std::set<std::thread::id> ThreadsOfOneCall(size_t wanted) {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  ParallelRows(1000, [&](int32_t) {
    std::unique_lock lock(mutex);
    seen.insert(std::this_thread::get_id());
    while (seen.size() < wanted && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
  });
  return seen;
}

TEST(ParallelRows, RowThreadLimitCapsTheCallsOfItsThreadUntilItEnds) {
  detail::PinHardwareThreads(6);
  for (int32_t cap : {1, 2, 3}) {
    SCOPED_TRACE(cap);
    const RowThreadLimit limit(cap);
    const std::set<std::thread::id> seen = ThreadsOfOneCall(6);
    EXPECT_EQ(seen.size(), static_cast<size_t>(cap));
    EXPECT_EQ(seen.count(std::this_thread::get_id()), 1u);
  }
  {
    const RowThreadLimit outer(3);
    { const RowThreadLimit inner(1); }
    EXPECT_EQ(ThreadsOfOneCall(6).size(), 3u) << "the outer cap is back once the inner one ends";
  }
  // Another thread's cap is its own: this thread's calls keep the pinned six.
  const RowThreadLimit capHere(1);
  std::size_t elsewhere = 0;
  std::thread([&elsewhere] { elsewhere = ThreadsOfOneCall(6).size(); }).join();
  EXPECT_EQ(elsewhere, 6u);
  detail::PinHardwareThreads(0);
}

TEST(ParallelRows, RefusedThirdStartStillProcessesAllRowsThenRaises) {
  FakeThreads threads{.hardware = 6, .refuseStart = 3};
  RowLog log(1000);
  try {
    detail::RunParallelRows(
        1000, [&](int32_t row) { log.Visit(row); }, threads);
    FAIL() << "expected the start error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
  }
  EXPECT_EQ(threads.started, 2);
  EXPECT_EQ(threads.startsAttempted, 3);  // no start after the refused one
  EXPECT_TRUE(log.AllOnce());
  // The calling thread does not work after a refused start.
  for (auto id : log.threadOfRow) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ParallelRows, RefusedFirstStartProcessesNoRow) {
  for (bool badAlloc : {false, true}) {
    SCOPED_TRACE(badAlloc ? "bad_alloc" : "system_error");
    FakeThreads threads{.hardware = 6, .refuseStart = 1, .refuseWithBadAlloc = badAlloc};
    std::atomic<int> calls{0};
    auto run = [&] {
      detail::RunParallelRows(
          500, [&](int32_t) { ++calls; }, threads);
    };
    if (badAlloc) {
      EXPECT_THROW(run(), std::bad_alloc);
    } else {
      EXPECT_THROW(run(), std::system_error);
    }
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(threads.started, 0);
  }
}

TEST(ParallelRows, ThrowingBodyJoinsEveryThreadThenRaisesFirstError) {
  FakeThreads threads{.hardware = 6};
  std::atomic<int> calls{0};
  EXPECT_THROW(detail::RunParallelRows(
                   1000,
                   [&](int32_t row) {
                     ++calls;
                     if (row == 200) throw std::runtime_error("row 200");
                   },
                   threads),
               std::runtime_error);
  EXPECT_EQ(threads.started, 5);
  // The thread that threw stops; the others go on, so most rows still ran.
  EXPECT_GT(calls.load(), 200);
}

// A crew serves many calls with the threads it started once: the same rows per call as the runner, its
// size fixed where it is made and each call's cap lowering it further.
TEST(RowCrew, StartsItsThreadsOnceAndServesEveryCallAsTheRunnerWould) {
  FakeThreads threads{.hardware = 6};
  {
    detail::Crew<FakeThreads> crew(threads, 0);
    for (int call = 0; call < 3; ++call) {
      SCOPED_TRACE(call);
      RowLog log(1000);
      crew.Run(1000, [&](int32_t row) { log.Visit(row); }, 0, {});
      EXPECT_TRUE(log.AllOnce());
      EXPECT_EQ(threads.workers, 6);
    }
    EXPECT_EQ(threads.started, 5) << "started by the first call only";

    RowLog serial(127);
    crew.Run(127, [&](int32_t row) { serial.Visit(row); }, 0, {});
    EXPECT_TRUE(serial.AllOn(std::this_thread::get_id()));
    std::vector<int32_t> inOrder;
    for (int32_t r = 0; r < 127; ++r) inOrder.push_back(r);
    EXPECT_EQ(serial.order, inOrder);

    RowLog capped(1000);
    crew.Run(1000, [&](int32_t row) { capped.Visit(row); }, 1, {});
    EXPECT_TRUE(capped.AllOnce());
    EXPECT_TRUE(capped.AllOn(std::this_thread::get_id())) << "a cap of one leaves the rows to the caller";

    RowLog bands(3);
    crew.Run(
        3, [&](int32_t band) { bands.Visit(band); }, 0, detail::kBandGrain);
    EXPECT_TRUE(bands.AllOnce());
    EXPECT_EQ(threads.workers, 3) << "no more workers than bands";
  }
  EXPECT_EQ(threads.started, 5);

  const struct {
    const char* name;
    unsigned hardware;
    int32_t capWhereMade;
    int expectedStarts;
  } sizes[] = {{"cap_two", 6, 2, 1},
               {"two_hardware_threads", 2, 0, 1},
               {"one_hardware_thread", 1, 0, 0},
               {"sixteen_hardware_threads", 16, 0, 5}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.name);
    FakeThreads sized{.hardware = c.hardware};
    detail::Crew<FakeThreads> crew(sized, c.capWhereMade);
    RowLog log(1000);
    crew.Run(1000, [&](int32_t row) { log.Visit(row); }, 0, {});
    crew.Run(1000, [](int32_t) {}, 9, {});
    EXPECT_TRUE(log.AllOnce());
    EXPECT_EQ(sized.started, c.expectedStarts);
  }
}

TEST(RowCrew, ARefusedStartIsRaisedByTheCallThatNeededIt) {
  for (bool badAlloc : {false, true}) {
    SCOPED_TRACE(badAlloc ? "bad_alloc" : "system_error");
    FakeThreads threads{.hardware = 6, .refuseStart = 1, .refuseWithBadAlloc = badAlloc};
    detail::Crew<FakeThreads> crew(threads, 0);
    std::atomic<int> calls{0};
    auto run = [&] { crew.Run(500, [&](int32_t) { ++calls; }, 0, {}); };
    if (badAlloc) {
      EXPECT_THROW(run(), std::bad_alloc);
    } else {
      EXPECT_THROW(run(), std::system_error);
    }
    EXPECT_EQ(calls.load(), 0) << "no thread runs, so no row is processed";
    EXPECT_EQ(threads.started, 0);
  }

  // The third start refused: the two threads started process every row, the caller none, then it raises;
  // the next call tries again and gets its threads.
  FakeThreads threads{.hardware = 6, .refuseStart = 3};
  detail::Crew<FakeThreads> crew(threads, 0);
  RowLog log(1000);
  EXPECT_THROW(crew.Run(1000, [&](int32_t row) { log.Visit(row); }, 0, {}), std::system_error);
  EXPECT_EQ(threads.started, 2);
  EXPECT_TRUE(log.AllOnce());
  for (auto id : log.threadOfRow) EXPECT_NE(id, std::this_thread::get_id());
  RowLog again(1000);
  crew.Run(1000, [&](int32_t row) { again.Visit(row); }, 0, {});
  EXPECT_TRUE(again.AllOnce());
  EXPECT_EQ(threads.started, 5);
}

TEST(RowCrew, ABodysErrorIsRaisedAfterEveryThreadFinishedAndTheCrewServesOn) {
  FakeThreads threads{.hardware = 6};
  detail::Crew<FakeThreads> crew(threads, 0);
  std::atomic<int> calls{0};
  EXPECT_THROW(crew.Run(1000,
                        [&](int32_t row) {
                          ++calls;
                          if (row == 200) throw std::runtime_error("row 200");
                        },
                        0, {}),
               std::runtime_error);
  const int afterError = calls.load();
  EXPECT_GT(afterError, 200);
  // Nothing of the failed call runs once it has returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), afterError);
  RowLog log(1000);
  crew.Run(1000, [&](int32_t row) { log.Visit(row); }, 0, {});
  EXPECT_TRUE(log.AllOnce());
  EXPECT_EQ(threads.started, 5);
}

// The system's runner under a crew: the same threads serve every call, a cap at the call still holds, and
// calls made inside a call's rows (a cap of one around them on the band's thread, or none on the caller)
// run as without a crew.
TEST(RowCrew, TheRunnersCallsUseTheCrewOfTheirThread) {
  detail::PinHardwareThreads(6);
  {
    const RowCrew crew;
    std::set<std::thread::id> everyCall;
    for (int call = 0; call < 3; ++call) {
      const std::set<std::thread::id> seen = ThreadsOfOneCall(6);
      EXPECT_EQ(seen.size(), 6u);
      everyCall.insert(seen.begin(), seen.end());
    }
    EXPECT_EQ(everyCall.size(), 6u) << "the crew's five threads and the caller, every time";
    {
      const RowThreadLimit two(2);
      EXPECT_EQ(ThreadsOfOneCall(6).size(), 2u);
    }

    std::vector<std::thread::id> bandThread(4);
    std::vector<std::vector<std::thread::id>> innerThread(4, std::vector<std::thread::id>(300));
    ParallelBands(4, [&](int32_t band) {
      const RowThreadLimit alone(1);
      bandThread[static_cast<size_t>(band)] = std::this_thread::get_id();
      ParallelRows(300, [&](int32_t row) {
        innerThread[static_cast<size_t>(band)][static_cast<size_t>(row)] = std::this_thread::get_id();
      });
    });
    for (size_t band = 0; band < 4; ++band) {
      for (const std::thread::id id : innerThread[band]) ASSERT_EQ(id, bandThread[band]) << band;
    }

    std::vector<std::atomic<int>> outer(1000);
    std::vector<std::atomic<int>> inner(300);
    ParallelRows(1000, [&](int32_t row) {
      outer[static_cast<size_t>(row)].fetch_add(1);
      if (row == 0) ParallelRows(300, [&](int32_t r) { inner[static_cast<size_t>(r)].fetch_add(1); });
    });
    for (const auto& v : outer) ASSERT_EQ(v.load(), 1);
    for (const auto& v : inner) ASSERT_EQ(v.load(), 1);
  }
  {
    const RowThreadLimit three(3);
    const RowCrew crew;
    const RowThreadLimit none(0);
    EXPECT_EQ(ThreadsOfOneCall(6).size(), 3u) << "the crew's size is the cap where it was made";
  }
  detail::PinHardwareThreads(0);
}

TEST(ParallelRows, SystemRunnerVisitsEveryRowOnce) {
  for (int32_t rows : {0, 1, 127, 128, 129, 4099}) {
    SCOPED_TRACE(rows);
    std::vector<std::atomic<int>> visits(static_cast<size_t>(rows));
    ParallelRows(rows, [&](int32_t row) { visits[static_cast<size_t>(row)].fetch_add(1); });
    for (int32_t r = 0; r < rows; ++r) ASSERT_EQ(visits[static_cast<size_t>(r)].load(), 1) << r;
  }
}

}  // namespace
}  // namespace morix
