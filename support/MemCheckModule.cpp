// The plug-in module's allocation functions: every global operator new and delete of the module's
// code (its C++ runtime included) counts through the leak check. Linked into the module only, so
// that other programs built from the same sources keep their own allocators.
#include <cstdlib>
#include <new>

#include "support/MemCheck.h"

namespace {

void* Allocate(std::size_t size) {
  void* block = std::malloc(size ? size : 1);
  memcheck::CountAllocation(block);
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  std::size_t align = static_cast<std::size_t>(alignment);
  void* block = _aligned_malloc(size ? size : 1, align < sizeof(void*) ? sizeof(void*) : align);
  memcheck::CountAllocation(block);
  return block;
}

void Release(void* block) {
  memcheck::CountRelease(block);
  std::free(block);
}

void ReleaseAligned(void* block) {
  memcheck::CountRelease(block);
  _aligned_free(block);
}

void* AllocateOrThrow(std::size_t size) {
  for (;;) {
    if (void* block = Allocate(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  for (;;) {
    if (void* block = AllocateAligned(size, alignment)) return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

// The first of the module's objects to be built and the last to be destroyed: it starts the count
// at load and reports what is left at unload, after every other destructor has run.
struct LeakCheck {
  LeakCheck() { memcheck::Install(); }
  ~LeakCheck() { memcheck::ReportLeaks(memcheck::Remove()); }
};
__attribute__((init_priority(101))) LeakCheck leakCheck;

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAlignedOrThrow(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAlignedOrThrow(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(block); }
