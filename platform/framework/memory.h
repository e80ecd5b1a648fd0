// The framework's object allocator: live-block tracking for the leak report,
// CMemoryException on exhaustion, and a fault-injection hook for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Allocates `size` bytes for a framework object. Never returns null: throws
// CMemoryException* (a static object, so throwing it needs no memory).
void* AfxAllocObjectMemory(std::size_t size);
// Frees a block from AfxAllocObjectMemory; null is ignored.
void AfxFreeObjectMemory(void* block) noexcept;

// Makes the `nth` allocation from now fail (1: the next one); 0 turns failure
// injection off. Only the one allocation fails.
void AfxSetAllocFailure(long nth);

// One block still allocated, with the class of the object in it where known.
struct AfxLiveBlock {
    std::uint64_t serial = 0;  // allocation order, from 1
    std::size_t size = 0;
    std::string className;  // empty when unknown
};

// The serial number the next block will get: a checkpoint for AfxLiveBlocks.
std::uint64_t AfxAllocationSerial();
// Blocks still allocated whose serial is at least `sinceSerial`, oldest first.
std::vector<AfxLiveBlock> AfxLiveBlocks(std::uint64_t sinceSerial = 0);
// The "Detected memory leaks!" report for `blocks`; empty when there are none.
std::string AfxFormatLeakReport(const std::vector<AfxLiveBlock>& blocks);
// Writes the report of the blocks allocated since `sinceSerial` and still live
// to the debug output (AfxDebugOutputStream), if it goes anywhere. Returns
// whether there were any.
bool AfxDumpMemoryLeaks(std::uint64_t sinceSerial = 0);

class CCmdTarget;

namespace afx_detail {
// A framework object announces itself when it is built at the start of a
// block just allocated, so that the leak report can name its class. Its
// block is freed right after its destructor, so it never has to withdraw.
void noteObject(const void* block, const CCmdTarget* object) noexcept;
}  // namespace afx_detail
