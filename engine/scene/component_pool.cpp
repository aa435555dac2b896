// Size-class pools behind Component::operator new. Memory is kept for reuse,
// never returned to the system; a lock makes it safe off the main thread too.
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "engine/routine/routine.h"
#include "engine/scene/component.h"

namespace engine {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kMaxPooled = 1024;
constexpr std::size_t kChunk = 64 * 1024;

struct FreeNode {
  FreeNode* next;
};

class Pools {
 public:
  void* Allocate(std::size_t size) {
    const std::size_t cls = (size + kGranule - 1) / kGranule;
    std::lock_guard lock(mu_);
    FreeNode*& head = free_[cls];
    if (!head) Refill(cls);
    FreeNode* n = head;
    head = n->next;
    return n;
  }
  void Release(void* p, std::size_t size) {
    const std::size_t cls = (size + kGranule - 1) / kGranule;
    std::lock_guard lock(mu_);
    auto* n = static_cast<FreeNode*>(p);
    n->next = free_[cls];
    free_[cls] = n;
  }

 private:
  void Refill(std::size_t cls) {
    const std::size_t bytes = cls * kGranule;
    // Line-aligned, so a 64-byte behaviour takes exactly one cache line.
    char* chunk = static_cast<char*>(::operator new (kChunk, std::align_val_t{64}));
    chunks_.push_back(chunk);
    // Thread the chunk front to back so consecutive allocations are adjacent.
    FreeNode* head = nullptr;
    for (std::size_t off = (kChunk / bytes) * bytes; off >= bytes; off -= bytes) {
      auto* n = reinterpret_cast<FreeNode*>(chunk + off - bytes);
      n->next = head;
      head = n;
    }
    free_[cls] = head;
  }

  std::mutex mu_;
  FreeNode* free_[kMaxPooled / kGranule + 1] = {};
  std::vector<char*> chunks_;
};

Pools& ThePools() {
  static Pools* p = new Pools;  // never destroyed: components may outlive static teardown
  return *p;
}

}  // namespace

void* PoolAllocate(std::size_t size) {
  if (size > kMaxPooled) return ::operator new(size);
  return ThePools().Allocate(size);
}

void PoolRelease(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size > kMaxPooled) {
    ::operator delete(p);
    return;
  }
  ThePools().Release(p, size);
}

void* Component::operator new(std::size_t size) { return PoolAllocate(size); }
void Component::operator delete(void* p, std::size_t size) noexcept { PoolRelease(p, size); }
void* Routine::promise_type::operator new(std::size_t size) { return PoolAllocate(size); }
void Routine::promise_type::operator delete(void* p, std::size_t size) noexcept { PoolRelease(p, size); }

}  // namespace engine
