// The framework allocator: blocks come from malloc and are recorded in a
// registry (serial, size, the framework object built in them) so that the
// blocks still live at exit can be reported.
#include "platform/framework/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/framework/cmd_target.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/object.h"

namespace {

struct Block {
    std::uint64_t serial = 0;
    std::size_t size = 0;
    const CCmdTarget* object = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, Block> live;
    std::uint64_t nextSerial = 1;
    long failAfter = 0;  // 0: off; n: the n-th allocation from now fails
};

// Never destroyed: objects may be freed during static destruction.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

}  // namespace

void* AfxAllocObjectMemory(std::size_t size) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (reg.failAfter > 0 && --reg.failAfter == 0) {
        AfxThrowMemoryException();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        AfxThrowMemoryException();
    }
    reg.live.emplace(block, Block{reg.nextSerial++, size, nullptr});
    return block;
}

void AfxFreeObjectMemory(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    Registry& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        reg.live.erase(block);
    }
    std::free(block);
}

void AfxSetAllocFailure(long nth) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.failAfter = nth < 0 ? 0 : nth;
}

std::uint64_t AfxAllocationSerial() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.nextSerial;
}

std::vector<AfxLiveBlock> AfxLiveBlocks(std::uint64_t sinceSerial) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::vector<AfxLiveBlock> blocks;
    for (const auto& [address, block] : reg.live) {
        if (block.serial < sinceSerial) {
            continue;
        }
        // A live object announced in the block names its class through its
        // message map; the object is whole, since it withdraws when destroyed.
        std::string name = block.object != nullptr ? block.object->diagnosticClassName() : "";
        blocks.push_back({block.serial, block.size, std::move(name)});
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const AfxLiveBlock& a, const AfxLiveBlock& b) { return a.serial < b.serial; });
    return blocks;
}

std::string AfxFormatLeakReport(const std::vector<AfxLiveBlock>& blocks) {
    if (blocks.empty()) {
        return {};
    }
    std::string report = "Detected memory leaks!\nDumping objects ->\n";
    std::size_t total = 0;
    char line[256];
    for (const AfxLiveBlock& block : blocks) {
        total += block.size;
        if (block.className.empty()) {
            std::snprintf(line, sizeof line, "{%llu} normal block, %zu bytes long.\n",
                          static_cast<unsigned long long>(block.serial), block.size);
        } else {
            std::snprintf(line, sizeof line, "{%llu} a %s object, %zu bytes long.\n",
                          static_cast<unsigned long long>(block.serial), block.className.c_str(),
                          block.size);
        }
        report += line;
    }
    std::snprintf(line, sizeof line, "Object dump complete: %zu %s, %zu bytes in all.\n",
                  blocks.size(), blocks.size() == 1 ? "block" : "blocks", total);
    report += line;
    return report;
}

bool AfxDumpMemoryLeaks(std::uint64_t sinceSerial) {
    const std::vector<AfxLiveBlock> blocks = AfxLiveBlocks(sinceSerial);
    if (blocks.empty()) {
        return false;
    }
    std::fputs(AfxFormatLeakReport(blocks).c_str(), stderr);
    std::fflush(stderr);
    return true;
}

namespace afx_detail {

void noteObject(const void* block, const CCmdTarget* object) noexcept {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (auto it = reg.live.find(block); it != reg.live.end()) {
        it->second.object = object;
    }
}

void forgetObject(const void* block) noexcept {
    noteObject(block, nullptr);
}

}  // namespace afx_detail

void* CObject::operator new(std::size_t size) {
    return AfxAllocObjectMemory(size);
}

void CObject::operator delete(void* block) noexcept {
    AfxFreeObjectMemory(block);
}
