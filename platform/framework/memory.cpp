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
#include <string_view>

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

// Built in a fixed buffer that is handed on each time it fills, to a string
// or straight to a stream: a report of thousands of blocks is written at
// every exit that leaks them, and growing one string for all of it costs a
// reallocation, a copy and fresh pages at each doubling.
class LeakReport {
  public:
    explicit LeakReport(std::string& out) : m_string(&out) {}
    explicit LeakReport(std::FILE* out) : m_stream(out) {}
    LeakReport(const LeakReport&) = delete;
    LeakReport& operator=(const LeakReport&) = delete;

    void add(std::uint64_t serial, std::size_t size, const char* className) {
        if (m_count++ == 0) {
            append("Detected memory leaks!\nDumping objects ->\n");
        }
        m_total += size;
        append("{");
        appendNumber(serial);
        if (className == nullptr || *className == '\0') {
            append("} normal block, ");
        } else {
            append("} a ");
            append(className);
            append(" object, ");
        }
        appendNumber(size);
        append(" bytes long.\n");
    }

    // Ends the report and hands on what is left; nothing at all when no
    // block was added. Returns whether any was.
    bool finish() {
        if (m_count == 0) {
            return false;
        }
        append("Object dump complete: ");
        appendNumber(m_count);
        append(m_count == 1 ? " block, " : " blocks, ");
        appendNumber(m_total);
        append(" bytes in all.\n");
        handOn(m_buffer, m_used);
        m_used = 0;
        return true;
    }

  private:
    void append(std::string_view text) {
        if (text.size() > sizeof m_buffer - m_used) {
            handOn(m_buffer, m_used);
            m_used = 0;
            if (text.size() > sizeof m_buffer) {
                handOn(text.data(), text.size());
                return;
            }
        }
        std::memcpy(m_buffer + m_used, text.data(), text.size());
        m_used += text.size();
    }
    void appendNumber(std::uint64_t value) {
        char digits[24];
        const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
        append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
    }
    void handOn(const char* data, std::size_t size) {
        if (size == 0) {
            return;
        }
        if (m_stream != nullptr) {
            std::fwrite(data, 1, size, m_stream);
        } else {
            m_string->append(data, size);
        }
    }

    std::string* m_string = nullptr;
    std::FILE* m_stream = nullptr;
    char m_buffer[16384];
    std::size_t m_used = 0;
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
    std::string text;
    LeakReport report(text);
    for (const AfxLiveBlock& block : blocks) {
        report.add(block.serial, block.size, block.className.c_str());
    }
    report.finish();
    return text;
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
    // Straight from the block headers to the stream, without a list of the
    // blocks or the whole text in between. Standard error is unbuffered, so
    // each full buffer is one write.
    LeakReport report(out);
    bool any = false;
    {
        std::lock_guard lock(reg.mutex);
        for (Header* h = reg.oldest; h != nullptr; h = h->next) {
            if (h->serial >= sinceSerial) {
                report.add(h->serial, h->size, classNameOf(h));
            }
        }
        any = report.finish();
    }
    std::fflush(out);
    return any;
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
