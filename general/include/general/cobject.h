// NonAbstractObject: the common root of the program's own non-window objects
// (the file objects and the work records).
#pragma once

#include "general/cdef.h"

#include <ostream>

namespace quorel {

class NonAbstractObject {
public:
  virtual ~NonAbstractObject();
  virtual ushort isA() const;                                 // 256
  virtual const char* nameOf() const;                         // "NonAbstractObject"
  virtual ushort hashValue() const;                           // low 16 bits of the object's address
  virtual int isEqual(const NonAbstractObject& other) const;  // identity
  virtual void printOn(std::ostream& out) const;              // nameOf() and a line end
};

}  // namespace quorel
