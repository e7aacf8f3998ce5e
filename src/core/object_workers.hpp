// The objects of an object list decompiled on several threads: each object is read from where the
// stored lengths say it starts, and kept only where it ended exactly where the next one begins.
#pragma once

#include <cstdint>

#include "core/dispatch.hpp"

namespace gmf::decompiler {

// Reads objects of a list of count at frF.in's position, each at level, with up to workers threads,
// writing, logging and noting what the one-thread loop would. Returns how many objects were read;
// frF.in then stands after the last of them, and the caller reads the rest in order (which also
// meets any error exactly where one thread would).
int32_t decompileObjectsAhead(Context& frF, int32_t count, int level, unsigned workers);

}  // namespace gmf::decompiler
