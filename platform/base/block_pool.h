// Storage for the many small records kept per window (window records, the
// nodes of the maps that find them), a free list for each size asked for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base {

// Blocks are cut from chunks that grow from 4 to 64 blocks as a size is
// used, kept below the size whose free makes malloc merge every small block
// freed before, and handed out in order, so that memory of a chunk not used
// yet is not touched. A block costs no malloc call and no malloc header; a
// freed one goes on its size's list for the next record of that size. The
// chunks are freed with the pool. Under the address sanitizer every block is
// its own allocation, so that it still sees a record used after it is freed.
class BlockPool {
  public:
    // Blocks are aligned for records of pointers and integers.
    static constexpr std::size_t blockAlign = alignof(void*);

    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool() {
        for (void* chunk : m_chunks)
            ::operator delete(chunk);
    }

    void* allocate(std::size_t size) {
        SizeClass* sizes = pooled(size);
        if (!sizes)
            return ::operator new(size);
        if (FreeBlock* block = sizes->free) {
            sizes->free = block->next;
            return block;
        }
        if (sizes->next == sizes->end) {
            const std::size_t bytes = sizes->chunkBlocks * sizes->stride;
            auto* chunk = static_cast<std::byte*>(::operator new(bytes));
            m_chunks.push_back(chunk);
            sizes->next = chunk;
            sizes->end = chunk + bytes;
            sizes->chunkBlocks = std::min(sizes->chunkBlocks * 2, maxChunkBlocks);
        }
        void* block = sizes->next;
        sizes->next += sizes->stride;
        return block;
    }
    void deallocate(void* block, std::size_t size) noexcept {
        SizeClass* sizes = find(size);
        if (!sizes) {
            ::operator delete(block);
            return;
        }
        sizes->free = new (block) FreeBlock{sizes->free};
    }

  private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct SizeClass {
        std::size_t size = 0;    // as asked for
        std::size_t stride = 0;  // between blocks
        FreeBlock* free = nullptr;
        std::byte* next = nullptr;  // the part of the newest chunk never handed out
        std::byte* end = nullptr;
        std::size_t chunkBlocks = 4;  // of the next chunk
    };
    static constexpr std::size_t maxChunkBlocks = 64;
    // Larger blocks (a window class asking for many extra bytes) go to the heap.
    static constexpr std::size_t maxPooledSize = 1024;
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool sanitized = true;
#else
    static constexpr bool sanitized = false;
#endif
#else
    static constexpr bool sanitized = false;
#endif
    SizeClass* find(std::size_t size) noexcept {
        for (SizeClass& sizes : m_sizes) {
            if (sizes.size == size)
                return &sizes;
        }
        return nullptr;
    }
    SizeClass* pooled(std::size_t size) {
        if (sanitized || size == 0 || size > maxPooledSize)
            return nullptr;
        if (SizeClass* sizes = find(size))
            return sizes;
        SizeClass& sizes = m_sizes.emplace_back();
        sizes.size = size;
        sizes.stride =
            std::max(sizeof(FreeBlock), (size + blockAlign - 1) / blockAlign * blockAlign);
        return &sizes;
    }

    // A handful, one per size: found by a short walk.
    std::vector<SizeClass> m_sizes;
    std::vector<void*> m_chunks;
};

// An allocator that takes single objects (a map's nodes) from a BlockPool and
// arrays (its buckets) from the heap.
template <typename T>
class PoolAllocator {
  public:
    using value_type = T;

    PoolAllocator(BlockPool& pool) noexcept : m_pool(&pool) {}  // NOLINT: implicit on purpose
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : m_pool(other.pool()) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= BlockPool::blockAlign);
        if (n == 1)
            return static_cast<T*>(m_pool->allocate(sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1)
            m_pool->deallocate(p, sizeof(T));
        else
            ::operator delete(p);
    }
    BlockPool* pool() const noexcept { return m_pool; }
    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const noexcept {
        return m_pool == other.pool();
    }

  private:
    BlockPool* m_pool;
};

// A hash map whose nodes come from a BlockPool, which must outlive it:
// constructed as `PooledMap<K, V> map{pool}`.
template <typename Key, typename Value>
using PooledMap = std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>,
                                     PoolAllocator<std::pair<const Key, Value>>>;

}  // namespace base
