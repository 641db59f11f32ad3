/*
 * Supplies identity-based defaults: an object equals only itself, and its hash comes from its
 * address.
 */
#include "general/cobject.h"

#include <cstdint>

namespace quorel {

namespace {
constexpr ushort ObjectClassNumber = 256;
}

NonAbstractObject::~NonAbstractObject() = default;

ushort NonAbstractObject::isA() const { return ObjectClassNumber; }

const char* NonAbstractObject::nameOf() const { return "NonAbstractObject"; }

// Objects whose addresses differ by a multiple of 65536 share a hash, so equal hashes do not prove
// identity.
ushort NonAbstractObject::hashValue() const {
  return ushort(reinterpret_cast<std::uintptr_t>(this) & 0xFFFF);
}

int NonAbstractObject::isEqual(const NonAbstractObject& other) const { return this == &other; }

void NonAbstractObject::printOn(std::ostream& out) const { out << nameOf() << '\n'; }

}  // namespace quorel
