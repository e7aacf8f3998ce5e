#include "convert/objects_ahead.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "format/binary_reader.hpp"
#include "format/bytes.hpp"
#include "format/chunk_spans.hpp"
#include "convert/decompiler.hpp"
#include "format/document_writer.hpp"

namespace gmf::decompiler {

namespace {

// By the game's rule a stored length falls a few bytes short of its chunk (what the chunks it holds
// leave uncounted); the next object is looked for this far past it.
constexpr size_t kSearch = 4096;
// A part may read this far past where the next object was thought to start (the peeks of a reader
// at what follows its chunk). Anything further is a wrong guess, read in order instead.
constexpr size_t kSlack = 4096;
// An object's text is about four times its bytes (a mesh's 3.7 times).
constexpr size_t kTextPerByte = 4;
constexpr size_t kBaseBudget = size_t{32} << 20;
// Objects read ahead at once, however small: each costs a writer's buffers.
constexpr size_t kPartsPerThread = 8;
// Restarts that dropped parts before the list is read in order to its end: a file whose stored
// lengths mislead every time then costs no more than a few objects' work.
constexpr size_t kMaxMisses = 8;

// Bytes of data after the reading that make more text than the first block handed on.
constexpr size_t kLargeRest = size_t{1} << 20;
// Up to this many threads, the join reads objects too while it waits.
constexpr unsigned kFewThreads = 2;

const ObjectKind* objectAt(std::string_view data, size_t at, const Kinds& kinds) {
  if (at > data.size() || data.size() - at < 12) return nullptr;
  const ObjectKind* kind = kinds.byHeader(ChunkHeader::from(data.substr(at, 8)));
  return kind && kind->decompile ? kind : nullptr;
}

BinaryReader readerAt(std::string_view data, size_t start, size_t limit) {
  BinaryReader in(data);
  in.seek(start);
  in.limitTo(limit);
  return in;
}

}  // namespace

// Blocks of text used again: the pages of a fresh one are each faulted in and cleared by the
// system, which costs the parts nearly as much as writing them.
struct ObjectsAhead::Blocks {
  std::string get() {
    {
      const std::lock_guard<std::mutex> lock(m);
      if (!free.empty()) {
        std::string s = std::move(free.back());
        free.pop_back();
        return s;
      }
    }
    std::string s;
    s.reserve(kRoom);
    return s;
  }
  void give(std::string&& s) {
    if (s.capacity() < kRoom) return;
    s.clear();
    const std::lock_guard<std::mutex> lock(m);
    free.push_back(std::move(s));
  }
  // A block fills to its size and the rest of a line, or of a short piece written whole.
  static constexpr size_t kRoom = DocumentWriter::kBlockSize + (size_t{16} << 10);
  std::mutex m;
  std::vector<std::string> free;
};

struct ObjectsAhead::Part {
  Part(std::string_view data, const Hint& h, size_t limit, const ChunkRecorder& outer, Blocks& blocks)
      : in(readerAt(data, h.start, limit)), recorder(in, outer), kind(h.kind) {
    out.attach(&log);
    out.track(&in, &recorder);
    out.keepBlocks([&blocks] { return blocks.get(); });
    out.text() = blocks.get();
  }

  void run(const Kinds& kinds, int level, int materialDepth) {
    started.store(true);
    Context ctx{in, out, log, kinds};
    ctx.materialDepth = materialDepth;
    try {
      kind->decompile(ctx, level);
      // What was read in order went to the list's writer before it: a "{" first would have opened
      // a block there.
      ok = !DocumentWriter::startsWithBrace(out);
    } catch (...) {
      // Read again in order, which meets whatever went wrong where one thread meets it.
    }
    const std::lock_guard<std::mutex> lock(m);
    done = true;
    ended.notify_all();
  }

  bool finished() {
    const std::lock_guard<std::mutex> lock(m);
    return done;
  }

  // The join waits for a part that is running without running others meanwhile: it would keep
  // the taken texts from going on while it reads an object of its own.
  // With few threads, though, the join's thread is more use reading objects.
  void await(Workers::Parts& running, unsigned threads) {
    if (threads <= kFewThreads || !started.load()) {
      running.wait(number);
      return;
    }
    std::unique_lock<std::mutex> lock(m);
    ended.wait(lock, [this] { return done; });
  }

  BinaryReader in;
  DocumentWriter out;
  ChunkRecorder recorder;
  LineLog log;
  const ObjectKind* kind;
  size_t estimate = 0;
  size_t number = 0;  // in the set of running parts
  bool ok = false;
  std::atomic<bool> started{false};
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
};

ObjectsAhead::ObjectsAhead(Context& ctx, int32_t count, int level) : ctx_(ctx), count_(count), level_(level) {
  const DecompileOptions* options = ctx.options;
  if (!options || !options->workers || options->workers->threads() < 2 || !ctx.out.recorder()) return;
  workers_ = options->workers;
  blocks_ = std::make_unique<Blocks>();
  // Where the pages behind the reading are let go, the room they took is the texts'.
  budget_ = kBaseBudget + (options->release ? ctx.in.size() / 2 : 0);
}

ObjectsAhead::~ObjectsAhead() {
  running_.reset();
  parts_.clear();
  dropped_.clear();
#ifdef __GLIBC__
  // The texts were made on several threads, each in an arena of its own, and left for the
  // allocator to keep: handed back, they do not add to what the compile-back check then takes.
  if (madeParts_) malloc_trim(0);
#endif
}

bool ObjectsAhead::hintNext() {
  if (chainEnded_) return false;
  if (first_ + static_cast<int64_t>(hints_.size()) >= count_) {
    chainEnded_ = true;
    return false;
  }
  size_t at = chainAt_;
  if (!hints_.empty()) at = hints_.back().end;
  const std::string_view data = ctx_.in.data();
  const ObjectKind* kind = at > 0 ? objectAt(data, at, ctx_.kinds) : nullptr;
  if (!kind) {
    chainEnded_ = true;
    return false;
  }
  Hint h{at, 0, kind};
  const LengthForm* form = lengthForm(kind->keyword);
  const int64_t stored = storedLength(data.substr(at, 12));
  if (form && !form->storesZero && stored >= 0 && static_cast<uint64_t>(stored) <= data.size() - at - 12) {
    const size_t from = at + 12 + static_cast<size_t>(stored);
    const size_t to = std::min(data.size(), from + kSearch);
    h.end = from;  // the end of the list, or of the data
    for (size_t next = from; next < to; ++next) {
      if (objectAt(data, next, ctx_.kinds)) {
        h.end = next;
        break;
      }
    }
  }
  hints_.push_back(h);
  parts_.emplace_back();
  return true;
}

void ObjectsAhead::restart(int32_t i, size_t at) {
  const bool dropped = pending_ > 0;
  running_.reset();
  pending_ = 0;
  parts_.clear();
  dropped_.clear();
  hints_.clear();
  inFlight_ = 0;
  if (dropped && ++misses_ >= kMaxMisses) {
    workers_ = nullptr;
    return;
  }
  first_ = i;
  chainAt_ = at;
  chainEnded_ = false;
  // The object the reading stands at is read in order now; the parts begin with the next.
  nextToAdd_ = 1;
  running_.emplace(*workers_);
}

void ObjectsAhead::refill() {
  const size_t most = size_t{kPartsPerThread} * workers_->threads();
  while (pending_ < most && inFlight_ < budget_) {
    while (nextToAdd_ >= hints_.size()) {
      if (!hintNext()) return;
    }
    const Hint& h = hints_[nextToAdd_];
    // An object whose end the stored length does not tell (nor the next hint) is read in order.
    if (h.end <= h.start) {
      ++nextToAdd_;
      continue;
    }
    const size_t estimate = (h.end - h.start) * kTextPerByte + 4096;
    // One too large to wait as text is read in order too: it then streams.
    if (estimate > budget_ / 2) {
      ++nextToAdd_;
      continue;
    }
    if (inFlight_ > 0 && inFlight_ + estimate > budget_) return;
    auto part = std::make_unique<Part>(ctx_.in.data(), h, h.end + kSlack, *ctx_.out.recorder(), *blocks_);
    part->out.setPlace("object " + std::to_string(first_ + static_cast<int64_t>(nextToAdd_) + 1));
    part->estimate = estimate;
    Part* p = part.get();
    const Kinds& kinds = ctx_.kinds;
    const int level = level_;
    const int depth = ctx_.materialDepth;
    p->number = running_->add([p, &kinds, level, depth] { p->run(kinds, level, depth); });
    parts_[nextToAdd_] = std::move(part);
    inFlight_ += estimate;
    madeParts_ = true;
    ++pending_;
    ++nextToAdd_;
  }
}

bool ObjectsAhead::take(int32_t i) {
  if (!workers_) return false;
  const size_t at = ctx_.in.position();
  if (ctx_.options->release) ctx_.options->release(at);
  // Until the text has begun to go on, what goes on when is left as one thread has it (the
  // *LENGTHS line may still be put in its place then): the objects are read in order, while the
  // parts for those after them start.
  const bool mayTake = !ctx_.out.streams() || ctx_.out.handedOn();
  // Unless its text is sure to pass the first block by far, a part made then would be dropped.
  if (!mayTake && ctx_.in.size() - at < kLargeRest) return false;
  std::erase_if(dropped_, [this](const std::unique_ptr<Part>& p) {
    if (!p->finished()) return false;
    inFlight_ -= p->estimate;
    return true;
  });
  const int64_t k = static_cast<int64_t>(i) - first_;
  if (!running_ || k < 0 || k >= static_cast<int64_t>(hints_.size()) || hints_[static_cast<size_t>(k)].start != at) {
    restart(i, at);
    if (workers_) refill();
    return false;
  }
  refill();
  std::unique_ptr<Part> part = std::move(parts_[static_cast<size_t>(k)]);
  if (!part) return false;
  --pending_;
  if (!mayTake) {
    dropped_.push_back(std::move(part));
    return false;
  }
  part->await(*running_, workers_->threads());
  inFlight_ -= part->estimate;
  ChunkRecorder& recorder = *ctx_.out.recorder();
  if (!part->ok || ctx_.out.lineEnd() != at || !recorder.canTakeOn(part->recorder, at)) return false;
  // Moved first, so that whoever hears of the text handed on hears how far the reading has come.
  ctx_.in.takeOver(part->in);
  const std::function<int(int)> spanOf = recorder.takeOn(part->recorder);
  ctx_.out.absorb(part->out, spanOf);
  for (std::string& block : part->out.keptBlocks()) blocks_->give(std::move(block));
  blocks_->give(std::move(part->out.text()));
  for (const std::string& line : part->log.lines) ctx_.log.add(line);
  ++ctx_.objectsReadAhead;
  return true;
}

}  // namespace gmf::decompiler
