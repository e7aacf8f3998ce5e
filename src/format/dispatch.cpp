/*
 * Looks up object kinds by scanning the table in order; the first match wins, null means none.
 */
#include "format/dispatch.hpp"

namespace gmf {

const ObjectKind* Kinds::byKeyword(std::string_view keyword) const {
  for (const ObjectKind& k : objects) {
    if (k.keyword == keyword) return &k;
  }
  return nullptr;
}

const ObjectKind* Kinds::byHeader(const ChunkHeader& h) const {
  for (const ObjectKind& k : objects) {
    // Points into the table that objects views, so it is valid only while that table lives.
    if (k.header == h) return &k;
  }
  return nullptr;
}

}  // namespace gmf
