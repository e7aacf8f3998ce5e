/*
 * Runs tasks on a fixed pool and on the calling thread, with one mutex guarding both queues and
 * the stop flag. A task is announced on wake_, taken off its deque under the lock and run with the
 * lock released. Its end is announced on ended_, where forEach and the users of Parts sleep and
 * then check again. An exception is stored where it is caught and rethrown in the thread that
 * waits.
 */
#include "files/workers.hpp"

#include <atomic>
#include <exception>

namespace gmf {

// The calling thread counts as one of the threads, so 4 starts three and 0, taken as 1, starts
// none.
Workers::Workers(unsigned threads) : threads_(threads == 0 || !kThreadsAvailable ? 1 : threads) {
  pool_.reserve(threads_ - 1);
  for (unsigned t = 1; t < threads_; ++t) pool_.emplace_back([this] { work(); });
}

Workers::~Workers() {
  {
    const std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : pool_) t.join();
}

void Workers::work() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !parts_.empty() || !files_.empty(); });
    if (runPart(lock)) continue;
    if (!files_.empty()) {
      Task t = std::move(files_.front());
      files_.pop_front();
      lock.unlock();
      t.run();
      // Waiters check their condition under this lock, so one either sees the task's result or is
      // already asleep when the announcement comes.
      lock.lock();
      ended_.notify_all();
      continue;
    }
    // Reached only with both queues empty, so tasks queued before the stop still run.
    if (stopping_) return;
  }
}

bool Workers::runPart(std::unique_lock<std::mutex>& lock) {
  if (parts_.empty()) return false;
  Task t = std::move(parts_.front());
  parts_.pop_front();
  lock.unlock();
  t.run();
  t = {};  // what the part held goes before the lock is taken again
  lock.lock();
  ended_.notify_all();
  return true;
}

void Workers::forEach(size_t n, const std::function<void(size_t)>& each) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto loop = [&] {
    // The counter gives each index to exactly one thread, and an index that throws does not stop
    // the others.
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      try {
        each(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  // With 8 threads and 3 indices there are 2 helpers beside the caller; n = 0 gives none.
  const size_t helpers = std::min<size_t>(threads_ - 1, n > 0 ? n - 1 : 0);
  size_t running = helpers;
  {
    const std::lock_guard<std::mutex> lock(m_);
    for (size_t h = 0; h < helpers; ++h) {
      // The task refers to this call's locals, so forEach must not return until running is 0.
      files_.push_back({[&] {
        loop();
        const std::lock_guard<std::mutex> inner(failureLock);
        --running;
      }});
    }
  }
  wake_.notify_all();
  loop();
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    {
      const std::lock_guard<std::mutex> inner(failureLock);
      if (running == 0) break;
    }
    if (!runPart(lock)) ended_.wait(lock);
  }
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

struct Workers::Parts::State {
  std::vector<char> done;  // guarded by the workers' lock
  std::vector<std::exception_ptr> failures;
  size_t running = 0;
  bool cancelled = false;
};

Workers::Parts::Parts(Workers& workers) : workers_(workers), state_(std::make_shared<State>()) {}

Workers::Parts::~Parts() {
  std::unique_lock<std::mutex> lock(workers_.m_);
  // Queued parts share ownership of the state, so one taken up later still finds this flag and
  // returns without running.
  state_->cancelled = true;
  workers_.ended_.wait(lock, [this] { return state_->running == 0; });
}

size_t Workers::Parts::add(std::function<void()> part) {
  std::unique_lock<std::mutex> lock(workers_.m_);
  const size_t i = state_->done.size();
  state_->done.push_back(0);
  state_->failures.emplace_back();
  if (workers_.threads_ == 1) {
    lock.unlock();
    try {
      part();
    } catch (...) {
      state_->failures[i] = std::current_exception();
    }
    lock.lock();
    state_->done[i] = 1;
    return i;
  }
  Workers& workers = workers_;
  workers_.parts_.push_back({[&workers, state = state_, i, run = std::move(part)] {
    {
      const std::lock_guard<std::mutex> lock(workers.m_);
      if (state->cancelled) {
        state->done[i] = 1;
        return;
      }
      ++state->running;
    }
    std::exception_ptr failure;
    try {
      run();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(workers.m_);
    state->failures[i] = failure;
    state->done[i] = 1;
    --state->running;
  }});
  lock.unlock();
  workers_.wake_.notify_one();
  return i;
}

void Workers::Parts::wait(size_t i, bool help) {
  std::unique_lock<std::mutex> lock(workers_.m_);
  while (!state_->done[i]) {
    if (!help || !workers_.runPart(lock)) workers_.ended_.wait(lock);
  }
  if (std::exception_ptr failure = state_->failures[i]) {
    // Handed over once: a second wait for the same part returns normally.
    state_->failures[i] = nullptr;
    lock.unlock();
    std::rethrow_exception(failure);
  }
}

}  // namespace gmf
