#include "core/object_workers.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/binary_reader.hpp"
#include "core/bytes.hpp"
#include "core/document_writer.hpp"

namespace gmf::decompiler {

namespace {

struct Start {
  size_t at = 0;
  const ObjectKind* kind = nullptr;
};

// How far past its stored length an object is looked for. A chunk's stored length falls short of
// its size by what its parts do not count (a few bytes mostly, a few thousand at times).
constexpr size_t kSearch = size_t{256} << 10;
// What the texts of objects read ahead may take, beyond two objects' texts.
constexpr size_t kTextBudget = size_t{48} << 20;

const ObjectKind* objectAt(std::string_view data, size_t at, const Kinds& kinds) {
  if (data.size() - at < 12) return nullptr;
  const ObjectKind* kind = kinds.byHeader(ChunkHeader::from(data.substr(at, 8)));
  return kind && kind->decompile ? kind : nullptr;
}

// Where the objects probably start: each stored length says where the next object begins at the
// earliest, and the first object header from there is taken. A wrong guess is caught by the check
// that every object ends exactly where the next was guessed to start, and only costs work.
std::vector<Start> likelyStarts(std::string_view data, size_t at, int32_t count, const Kinds& kinds) {
  std::vector<Start> starts;
  const ObjectKind* kind = objectAt(data, at, kinds);
  while (kind && starts.size() < static_cast<size_t>(count)) {
    starts.push_back({at, kind});
    const int64_t stored = bytesToInteger(data.substr(at + 8, 4));
    if (stored < 0 || static_cast<uint64_t>(stored) > data.size() - at - 12) break;
    const size_t from = at + 12 + static_cast<size_t>(stored);
    const size_t to = std::min(data.size(), from + kSearch);
    kind = nullptr;
    for (at = from; at < to && !(kind = objectAt(data, at, kinds)); ++at) {
    }
  }
  return starts;
}

struct Result {
  bool done = false;
  bool ok = false;  // read without an error
  size_t end = 0;   // where the reading ended
  DocumentWriter out;
  LineLog log;
};

}  // namespace

int32_t decompileObjectsAhead(Context& frF, int32_t count, int level, unsigned workers) {
  if (workers < 2) return 0;
  const std::vector<Start> starts = likelyStarts(frF.in.data(), frF.in.position(), count, frF.kinds);
  const size_t n = starts.size();
  if (n < 2) return 0;
  // Finished objects wait for their turn in memory, so what is held is bounded by the text buffers
  // handed out: each holds one object's text (about four times its bytes), and the buffers handed
  // on are used again, fresh large buffers being faulted in anew (and possibly kept resident by
  // the allocator after they are freed).
  size_t largest = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t to = i + 1 < n ? starts[i + 1].at : starts[i].at + 12 + (starts[1].at - starts[0].at);
    largest = std::max(largest, (to - starts[i].at) * 9 / 2 + 4096);
  }
  const size_t buffers = std::clamp<size_t>(kTextBudget / largest, 2, size_t{workers} + 1);
  size_t made = 0;  // text buffers handed out so far
  std::vector<std::string> spare;
  std::vector<std::unique_ptr<Result>> results(n);
  for (auto& r : results) r = std::make_unique<Result>();
  std::mutex m;
  std::condition_variable cv;
  size_t next = 0;    // the next object a worker takes
  bool quit = false;

  auto work = [&] {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return quit || next >= n || !spare.empty() || made < buffers; });
        if (quit || next >= n) return;
        i = next++;
        if (!spare.empty()) {
          results[i]->out.text().swap(spare.back());
          spare.pop_back();
        } else {
          ++made;
          results[i]->out.text().reserve(largest);  // pages reserved and never written cost nothing
        }
      }
      Result& r = *results[i];
      BinaryReader in(frF.in.data());
      in.seek(starts[i].at);
      r.out.attach(&r.log);
      r.out.setPlace("object " + std::to_string(i + 1));
      Context ctx{in, r.out, r.log, frF.kinds};
      bool ok = false;
      try {
        starts[i].kind->decompile(ctx, level);
        ok = true;
      } catch (...) {
        // Read again in order, which meets the same error where one thread would.
      }
      r.out.text();  // gathers what is still buffered
      {
        std::lock_guard lock(m);
        r.ok = ok;
        r.end = in.position();
        r.done = true;
      }
      cv.notify_all();
    }
  };

  std::vector<std::thread> pool;
  try {
    for (size_t t = 0; t < std::min<size_t>(workers, n); ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for, or none: then everything is read in order.
  }
  if (pool.empty()) return 0;

  // The first object starts where one thread would read it; each taken object then ends where the
  // next was read from, so by induction every taken object was read from its true start.
  size_t taken = 0;
  size_t end = starts[0].at;
  for (; taken < n; ++taken) {
    Result& r = *results[taken];
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return r.done; });
    }
    if (!r.ok || (taken + 1 < n && r.end != starts[taken + 1].at)) break;
    frF.out.setPlace("object " + std::to_string(taken + 1));
    frF.out.absorb(r.out);
    for (const std::string& line : r.log.lines) frF.log.add(line);
    end = r.end;
    std::string text;
    text.swap(r.out.text());
    text.clear();
    results[taken].reset();
    {
      std::lock_guard lock(m);
      spare.push_back(std::move(text));
    }
    cv.notify_all();
  }
  {
    std::lock_guard lock(m);
    quit = true;
  }
  cv.notify_all();
  for (std::thread& t : pool) t.join();
  frF.in.seek(end);
  return static_cast<int32_t>(taken);
}

}  // namespace gmf::decompiler
