// The objects of an object list read ahead on the run's workers: each from where the stored lengths
// say it starts, and taken into the document only where the reading in order arrives at that place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "format/dispatch.hpp"
#include "files/workers.hpp"

namespace gmf::decompiler {

class ObjectsAhead {
 public:
  // For the list whose head ctx has just read: count objects, each read at level. Reads nothing
  // ahead without the decompile's workers, or with one thread.
  ObjectsAhead(Context& ctx, int32_t count, int level);
  ~ObjectsAhead();
  ObjectsAhead(const ObjectsAhead&) = delete;
  ObjectsAhead& operator=(const ObjectsAhead&) = delete;

  // Object i is to be read at ctx's read position. When it was read ahead from exactly there, and
  // nothing it depends on stands otherwise than it assumed, what it wrote, recorded, noted and logged
  // is taken into ctx as if ctx had read it, the reading moves past it, and true is returned.
  // Otherwise the caller reads it.
  bool take(int32_t i);

 private:
  struct Hint {
    size_t start = 0;
    size_t end = 0;  // where the next object probably starts; 0 when the stored length tells nothing
    const ObjectKind* kind = nullptr;
  };
  struct Part;
  struct Blocks;

  bool hintNext();
  void restart(int32_t i, size_t at);
  void refill();

  Context& ctx_;
  int32_t count_;
  int level_;
  Workers* workers_ = nullptr;
  size_t budget_ = 0;    // estimated bytes of text the parts not taken yet may hold
  size_t inFlight_ = 0;  // their estimate now
  int32_t first_ = 0;    // the object of hints_[0]
  size_t chainAt_ = 0;   // where hints_[0] starts
  bool chainEnded_ = true;
  std::vector<Hint> hints_;
  std::unique_ptr<Blocks> blocks_;  // the parts' texts are written in these
  std::vector<std::unique_ptr<Part>> parts_;  // beside hints_; null where the object is read in order
  std::vector<std::unique_ptr<Part>> dropped_;  // not taken, and perhaps still running
  size_t nextToAdd_ = 0;
  size_t pending_ = 0;  // parts not taken yet
  size_t misses_ = 0;  // restarts that dropped work
  bool madeParts_ = false;
  // Destroyed before the parts it runs.
  std::optional<Workers::Parts> running_;
};

}  // namespace gmf::decompiler
