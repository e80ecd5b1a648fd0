// The framework allocator: blocks come from malloc with a header in front
// (serial, size, whether a framework object was built at the start of the
// block), linked in allocation order, so that the blocks still live at exit
// can be reported without a record allocated apart from each block.
#include "platform/framework/memory.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/framework/cmd_target.h"
#include "platform/framework/diagnostics.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/object.h"

namespace {

// In front of every block; its size keeps the block at malloc's alignment.
struct alignas(alignof(std::max_align_t)) Header {
    Header* previous = nullptr;
    Header* next = nullptr;
    std::uint64_t serial : 63 = 0;
    std::uint64_t holdsObject : 1 = 0;  // a CCmdTarget starts at the block
    std::size_t size = 0;

    void* block() { return this + 1; }
    static Header* of(void* block) { return static_cast<Header*>(block) - 1; }
};
static_assert(sizeof(Header) % alignof(std::max_align_t) == 0);

struct Registry {
    std::mutex mutex;
    Header* oldest = nullptr;
    Header* newest = nullptr;
    std::uint64_t nextSerial = 1;
    long failAfter = 0;  // 0: off; n: the n-th allocation from now fails
};

// Never destroyed: objects may be freed during static destruction.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// The block this thread allocated last, until an object is built in it or it
// is freed: the constructor of an object made by new runs right after its
// allocation, so this tells it that its address is a block with a header.
thread_local const void* t_newestBlock = nullptr;

}  // namespace

void* AfxAllocObjectMemory(std::size_t size) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (reg.failAfter > 0 && --reg.failAfter == 0) {
        AfxThrowMemoryException();
    }
    void* memory = size > SIZE_MAX - sizeof(Header) ? nullptr : std::malloc(sizeof(Header) + size);
    if (memory == nullptr) {
        AfxThrowMemoryException();
    }
    auto* header = new (memory) Header;
    header->serial = reg.nextSerial++;
    header->size = size;
    header->previous = reg.newest;
    if (reg.newest != nullptr) {
        reg.newest->next = header;
    } else {
        reg.oldest = header;
    }
    reg.newest = header;
    t_newestBlock = header->block();
    return header->block();
}

void AfxFreeObjectMemory(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    Registry& reg = registry();
    Header* header = Header::of(block);
    {
        std::lock_guard lock(reg.mutex);
        (header->previous != nullptr ? header->previous->next : reg.oldest) = header->next;
        (header->next != nullptr ? header->next->previous : reg.newest) = header->previous;
    }
    if (t_newestBlock == block) {
        t_newestBlock = nullptr;
    }
    header->~Header();
    std::free(header);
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

namespace {

// The class an object built in the block names through its message map, or
// null. The object is whole, since its block is freed right after its
// destructor runs.
const char* classNameOf(Header* h) {
    return h->holdsObject ? static_cast<const CCmdTarget*>(h->block())->diagnosticClassName()
                          : nullptr;
}

// Built in one string sized for all of it before the first line, and handed
// on whole: a report of thousands of blocks is written at every exit that
// leaks them, and a string grown line by line costs a copy at each doubling,
// a report handed on in pieces a write for each.
class LeakReport {
  public:
    // What add() will be given: how many blocks, and the bytes of all their
    // class names together.
    LeakReport(std::size_t blocks, std::size_t classNameBytes) {
        m_text.reserve(fixedBytes + blocks * lineBytes + classNameBytes);
    }

    void add(std::uint64_t serial, std::size_t size, const char* className) {
        if (m_count++ == 0) {
            m_text += "Detected memory leaks!\nDumping objects ->\n";
        }
        m_total += size;
        m_text += '{';
        appendNumber(serial);
        if (className == nullptr || *className == '\0') {
            m_text += "} normal block, ";
        } else {
            m_text += "} a ";
            m_text += className;
            m_text += " object, ";
        }
        appendNumber(size);
        m_text += " bytes long.\n";
    }

    // The whole report; empty when no block was added.
    std::string finish() && {
        if (m_count > 0) {
            m_text += "Object dump complete: ";
            appendNumber(m_count);
            m_text += m_count == 1 ? " block, " : " blocks, ";
            appendNumber(m_total);
            m_text += " bytes in all.\n";
        }
        return std::move(m_text);
    }

  private:
    // The opening and closing lines, and a line without its class name, at
    // their longest (20 digits to a number).
    static constexpr std::size_t fixedBytes = 128;
    static constexpr std::size_t lineBytes = 72;

    void appendNumber(std::uint64_t value) {
        char digits[24];
        const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
        m_text.append(digits, static_cast<std::size_t>(result.ptr - digits));
    }

    std::string m_text;
    std::size_t m_count = 0;
    std::size_t m_total = 0;
};

}  // namespace

std::vector<AfxLiveBlock> AfxLiveBlocks(std::uint64_t sinceSerial) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::vector<AfxLiveBlock> blocks;
    for (Header* h = reg.oldest; h != nullptr; h = h->next) {
        if (h->serial >= sinceSerial) {
            const char* name = classNameOf(h);
            blocks.push_back({h->serial, h->size, name != nullptr ? name : ""});
        }
    }
    return blocks;
}

std::string AfxFormatLeakReport(const std::vector<AfxLiveBlock>& blocks) {
    std::size_t nameBytes = 0;
    for (const AfxLiveBlock& block : blocks) {
        nameBytes += block.className.size();
    }
    LeakReport report(blocks.size(), nameBytes);
    for (const AfxLiveBlock& block : blocks) {
        report.add(block.serial, block.size, block.className.c_str());
    }
    return std::move(report).finish();
}

bool AfxDumpMemoryLeaks(std::uint64_t sinceSerial) {
    Registry& reg = registry();
    std::FILE* out = AfxDebugOutputStream();
    if (out == nullptr) {
        std::lock_guard lock(reg.mutex);
        for (Header* h = reg.oldest; h != nullptr; h = h->next) {
            if (h->serial >= sinceSerial) {
                return true;
            }
        }
        return false;
    }
    // Straight from the block headers, measured in a first walk, to one write.
    std::string text;
    {
        std::lock_guard lock(reg.mutex);
        std::size_t blocks = 0;
        std::size_t nameBytes = 0;
        for (Header* h = reg.oldest; h != nullptr; h = h->next) {
            if (h->serial >= sinceSerial) {
                ++blocks;
                const char* name = classNameOf(h);
                nameBytes += name != nullptr ? std::strlen(name) : 0;
            }
        }
        if (blocks == 0) {
            return false;
        }
        LeakReport report(blocks, nameBytes);
        for (Header* h = reg.oldest; h != nullptr; h = h->next) {
            if (h->serial >= sinceSerial) {
                report.add(h->serial, h->size, classNameOf(h));
            }
        }
        text = std::move(report).finish();
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return true;
}

namespace afx_detail {

void noteObject(const void* block, const CCmdTarget* object) noexcept {
    // Only an object at the start of the block just allocated is in a block
    // with a header; any other (on the stack, a member, a static) is not.
    if (block != t_newestBlock || static_cast<const void*>(object) != block) {
        return;
    }
    t_newestBlock = nullptr;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    Header::of(const_cast<void*>(block))->holdsObject = 1;
}

}  // namespace afx_detail

void* CObject::operator new(std::size_t size) {
    return AfxAllocObjectMemory(size);
}

void CObject::operator delete(void* block) noexcept {
    AfxFreeObjectMemory(block);
}
