// The object allocator: tracking for the leak report, CMemoryException on
// exhaustion, and a framework exception from a handler caught by the dispatch.
#include <gtest/gtest.h>

#include "platform/framework/exceptions.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/memory.h"
#include "platform/user/window.h"
#include "tests/framework/framework_fixture.h"

namespace fwtest {
namespace {

// The allocator's state is shared by the whole process, so the two tests that count live blocks
// first note AfxAllocationSerial() and then ask only for blocks allocated after that checkpoint.
// The report's text is checked apart from real allocations, on hand-made AfxLiveBlock lists passed
// straight to AfxFormatLeakReport. AfxSetAllocFailure(n) arms a failure of the nth allocation that
// follows, tried first around a plain try block and then inside a command handler run by
// m_app.Run(). NamedTarget is the object allocated throughout, and its message map supplies the
// name the report shows.
class NamedTarget : public CCmdTarget {
  public:
    // Makes the class larger than CCmdTarget, so a block recorded with only the base's size would
    // fail the size checks.
    char payload[40] = {};

  protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NamedTarget, CCmdTarget)
END_MESSAGE_MAP()

// Declares no map of its own: reported under the nearest class that does.
class UnnamedTarget : public NamedTarget {};

TEST(ObjectAllocator, LiveBlocksNameTheirClassesAndDisappearWhenFreed) {
    const std::uint64_t checkpoint = AfxAllocationSerial();
    auto* named = new NamedTarget;
    auto* inherited = new UnnamedTarget;
    auto* plain = new CUserException;  // a CObject without a message map
    // Blocks are expected in allocation order, so indices 0, 1 and 2 stand for named, inherited
    // and plain.
    const std::vector<AfxLiveBlock> blocks = AfxLiveBlocks(checkpoint);
    // Must stop the test on a mismatch, because the lines below index three elements.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].className, "NamedTarget");
    EXPECT_EQ(blocks[0].size, sizeof(NamedTarget));
    EXPECT_EQ(blocks[1].className, "NamedTarget");
    EXPECT_EQ(blocks[2].className, "");
    EXPECT_EQ(blocks[2].size, sizeof(CUserException));
    EXPECT_LT(blocks[0].serial, blocks[1].serial);

    const std::string report = AfxFormatLeakReport(blocks);
    EXPECT_NE(report.find("Detected memory leaks!"), std::string::npos);
    EXPECT_NE(
        report.find("a NamedTarget object, " + std::to_string(sizeof(NamedTarget)) + " bytes long"),
        std::string::npos);
    // UnnamedTarget adds no members, so its block counts as a second sizeof(NamedTarget).
    const std::size_t total = 2 * sizeof(NamedTarget) + sizeof(CUserException);
    EXPECT_NE(report.find("3 blocks, " + std::to_string(total) + " bytes in all"),
              std::string::npos)
        << report;

    delete named;
    delete inherited;
    delete plain;
    EXPECT_TRUE(AfxLiveBlocks(checkpoint).empty());
    EXPECT_EQ(AfxFormatLeakReport({}), "");
    // With nothing live after the checkpoint, the dump must return false and also write nothing,
    // not even the heading.
    StderrCapture capture;
    EXPECT_FALSE(AfxDumpMemoryLeaks(checkpoint));
    EXPECT_EQ(capture.text(), "");
}

TEST(ObjectAllocator, TheReportListsEveryBlockInTheClassicWording) {
    struct Case {
        std::vector<AfxLiveBlock> blocks;
        std::string expected;
    };
    // The first case needs the singular "1 block". The second has the largest 64-bit serial ahead
    // of 40, showing that the given order is kept and not sorted, and an empty block: 0 +
    // 123456789 + 3 = 123456792 bytes.
    const Case cases[] = {
        {{{7, 64, "CModelessDlg"}},
         "Detected memory leaks!\nDumping objects ->\n"
         "{7} a CModelessDlg object, 64 bytes long.\n"
         "Object dump complete: 1 block, 64 bytes in all.\n"},
        {{{1, 0, ""}, {18446744073709551615u, 123456789, "CWnd"}, {40, 3, ""}},
         "Detected memory leaks!\nDumping objects ->\n"
         "{1} normal block, 0 bytes long.\n"
         "{18446744073709551615} a CWnd object, 123456789 bytes long.\n"
         "{40} normal block, 3 bytes long.\n"
         "Object dump complete: 3 blocks, 123456792 bytes in all.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AfxFormatLeakReport(c.blocks), c.expected);
    }
}

// The report is built in a fixed buffer handed on as it fills: lines that
// straddle its end and a name longer than all of it come out whole, in order.
TEST(ObjectAllocator, AReportLongerThanItsBufferComesOutWhole) {
    const std::string longName(40000, 'N');
    std::vector<AfxLiveBlock> blocks;
    std::string expected = "Detected memory leaks!\nDumping objects ->\n";
    std::size_t total = 0;
    for (std::uint64_t serial = 1; serial <= 3000; ++serial) {
        // Odd serials get a class name and even ones none, so line lengths vary; 1500 puts the
        // oversized name between ordinary lines, which must stay in order on both sides of it.
        const std::string name = serial == 1500 ? longName : (serial % 2 ? "CModelessDlg" : "");
        blocks.push_back({serial, 64, name});
        expected += "{" + std::to_string(serial) + "}" +
                    (name.empty() ? " normal block, " : " a " + name + " object, ") +
                    "64 bytes long.\n";
        total += 64;
    }
    expected += "Object dump complete: 3000 blocks, " + std::to_string(total) + " bytes in all.\n";
    EXPECT_EQ(AfxFormatLeakReport(blocks), expected);
}

TEST(ObjectAllocator, TheInjectedFailureThrowsTheStaticMemoryExceptionOnce) {
    const std::uint64_t checkpoint = AfxAllocationSerial();
    // Counting starts here: first is allocation 1 and succeeds, the next is 2 and throws, and
    // third succeeds because the failure is used up.
    AfxSetAllocFailure(2);
    auto* first = new NamedTarget;
    CException* caught = nullptr;
    try {
        static_cast<void>(new NamedTarget);
    } catch (CException* e) {
        caught = e;
    }
    auto* third = new NamedTarget;
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->errorMessage(), "Out of memory.");
    caught->Delete();  // static: stays usable
    EXPECT_EQ(caught->errorMessage(), "Out of memory.");
    // Only first and third are live: the failed allocation leaves no record, and the exception
    // object is not counted either.
    EXPECT_EQ(AfxLiveBlocks(checkpoint).size(), 2u);
    delete first;
    delete third;
}

constexpr UINT ID_ALLOCATE = 4000;
constexpr UINT ID_AFTER = 4001;

class AllocatingFrame : public CFrameWnd {
  protected:
    afx_msg void OnAllocate() {
        // Armed inside the handler so that the very next tracked allocation, the one below, takes
        // the failure rather than one made while the frame is set up.
        AfxSetAllocFailure(1);
        delete new NamedTarget;  // throws before anything is allocated
        // Runs only if the allocation did not throw; the test expects this entry to be absent.
        calls().push_back("allocated");
    }
    afx_msg void OnAfter() { calls().push_back("after"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AllocatingFrame, CFrameWnd)
ON_COMMAND(ID_ALLOCATE, OnAllocate)
ON_COMMAND(ID_AFTER, OnAfter)
END_MESSAGE_MAP()

using ExceptionTest = FrameworkTest;

TEST_F(ExceptionTest, AMemoryExceptionFromAHandlerIsReportedAndTheLoopGoesOn) {
    auto* frame = createMainFrame<AllocatingFrame>();
    // Posting only queues: all three commands wait for Run(). The second shows that the loop
    // outlived the exception, and WM_CLOSE then lets Run() return.
    frame->PostMessage(WM_COMMAND, ID_ALLOCATE);
    frame->PostMessage(WM_COMMAND, ID_AFTER);
    frame->PostMessage(WM_CLOSE);
    StderrCapture capture;
    EXPECT_EQ(m_app.Run(), 0);
    EXPECT_EQ(calls(), std::vector<std::string>{"after"});
    EXPECT_NE(capture.text().find("Out of memory."), std::string::npos) << capture.text();
    EXPECT_EQ(m_app.m_pMainWnd, nullptr);
}

}  // namespace
}  // namespace fwtest
