// The global operator new and delete of a test binary that watches its allocations: every form
// goes through two functions that the including file defines. A replacement holds for the whole
// program, so include it in one file of a binary of its own.
#pragma once

#include <cstddef>
#include <new>

namespace testsupport {

// A block of `size` bytes, or nullptr for an allocation that fails.
void* allocateForNew(std::size_t size) noexcept;
// Gives back a block from allocateForNew; nullptr is ignored. Out of line: inlined into a delete
// expression, a watcher's step back to its own header looks to the compiler like a read before
// the block that the new expression made.
[[gnu::noinline]] void releaseForDelete(void* pointer) noexcept;

}  // namespace testsupport

void* operator new(std::size_t size) {
  void* pointer = testsupport::allocateForNew(size);
  if (pointer == nullptr) {
    throw std::bad_alloc();
  }
  return pointer;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return testsupport::allocateForNew(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return testsupport::allocateForNew(size); }
void operator delete(void* pointer) noexcept { testsupport::releaseForDelete(pointer); }
void operator delete[](void* pointer) noexcept { testsupport::releaseForDelete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { testsupport::releaseForDelete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { testsupport::releaseForDelete(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { testsupport::releaseForDelete(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { testsupport::releaseForDelete(pointer); }
