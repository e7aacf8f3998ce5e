// The threads of one run, shared by everything it converts: the files of a folder run and the
// objects of one large file go to the same workers, so `-j N` means N threads at work in all.
//
// Two kinds of task: a file's parts (its objects), which never wait for anything, and whole files,
// which wait for their parts. Parts are taken before files, and a thread that waits for a part
// helps with parts meanwhile: a run never needs a thread more than it was given, and never waits
// on itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gmf {

// Whether this build can start threads at all: a WebAssembly build without shared memory cannot, and
// does everything on the calling thread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreadsAvailable = false;
#else
inline constexpr bool kThreadsAvailable = true;
#endif

class Workers {
 public:
  // threads: how many work at once, the thread that waits for them included. With 1 nothing runs
  // beside the caller: parts run as they are added, files one after the other (always so where
  // kThreadsAvailable is false).
  explicit Workers(unsigned threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned threads() const { return threads_; }

  // Runs each(0..n-1), each index once, on the workers and on the calling thread; returns when all
  // have returned. each may add parts and wait for them, but not call forEach: a file's own pieces
  // of work are parts.
  void forEach(size_t n, const std::function<void(size_t)>& each);

  // Parts of one piece of work, whose ends are awaited in the order the caller chooses. Parts not
  // yet started when the set is destroyed are not run; those running are waited for.
  class Parts {
   public:
    explicit Parts(Workers& workers);
    ~Parts();
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    // Queues a part and returns its number (0, 1, ...).
    size_t add(std::function<void()> part);
    // Returns when part i has run, running other parts meanwhile unless told not to (a waiter that
    // must take each part as soon as it ends, so that finished parts do not pile up).
    void wait(size_t i, bool help = true);

   private:
    struct State;
    Workers& workers_;
    std::shared_ptr<State> state_;
  };

 private:
  struct Task {
    std::function<void()> run;
  };
  void work();
  // Runs one queued part on the calling thread (lock held on entry and on return); false when none.
  bool runPart(std::unique_lock<std::mutex>& lock);

  unsigned threads_;
  std::mutex m_;
  std::condition_variable wake_;   // a task was queued, or the workers are to end
  std::condition_variable ended_;  // a task ended
  std::deque<Task> parts_;
  std::deque<Task> files_;
  bool stopping_ = false;
  std::vector<std::thread> pool_;
};

}  // namespace gmf
