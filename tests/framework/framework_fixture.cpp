// The framework tests' fixture, template builder and .res writer.
#include "tests/framework/framework_fixture.h"

#include "platform/framework/entry.h"
#include "platform/framework/memory.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"

namespace fwtest {

// The log is created on first use and shared by every handler and test through the returned
// reference. The fixture's constructor empties it, so entries do not carry over between its tests.
std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(ID_APP_COMMAND, OnAppCommand)
END_MESSAGE_MAP()

void TestApp::OnAppCommand() {
    calls().push_back("app");
}

namespace {

// Appends little-endian data to a growing buffer. Alignment is counted from the start of that
// buffer, not from a memory address.
class Writer {
  public:
    // Writes the low byte first and drops anything above 16 bits: 0x1234 becomes 34 12.
    void word(unsigned value) {
        m_bytes.push_back(static_cast<std::byte>(value & 0xFF));
        m_bytes.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
    }
    void dword(DWORD value) {
        word(value & 0xFFFF);
        word(value >> 16);
    }
    void text(const char* ascii) {
        // Each character is widened to 16 bits. Going through unsigned char keeps values above 127
        // from being sign-extended.
        for (const char* c = ascii; *c != '\0'; ++c) {
            word(static_cast<unsigned char>(*c));
        }
        word(0);
    }
    void align4() {
        while (m_bytes.size() % 4 != 0) {
            m_bytes.push_back(std::byte{0});
        }
    }
    void bytes(const std::vector<std::byte>& data) {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    }
    // Returned as a non-const reference so the builders can move the buffer out.
    std::vector<std::byte>& result() { return m_bytes; }

  private:
    std::vector<std::byte> m_bytes;
};

// The language parameter comes before the memory flags, but the entry stores the flags first.
void resourceEntry(Writer& out, WORD type, WORD name, WORD language, WORD memoryFlags,
                   const std::vector<std::byte>& data) {
    // The size of the data alone, without the header or the padding at the end.
    out.dword(static_cast<DWORD>(data.size()));
    // Two size fields take 8 bytes, the type and name ordinals 8, and the remaining fields 16,
    // which makes 32.
    out.dword(32);  // header size: two ordinals and the fixed tail
    // 0xFFFF says that an ordinal follows instead of a string.
    out.word(0xFFFF);
    out.word(type);
    out.word(0xFFFF);
    out.word(name);
    out.dword(0);  // data version
    out.word(memoryFlags);
    out.word(language);
    out.dword(0);  // version
    out.dword(0);  // characteristics
    out.bytes(data);
    // The next entry must start on a four-byte boundary: 30 bytes of data get two bytes of
    // padding.
    out.align4();
}

}  // namespace

std::vector<std::byte> buildDialogTemplate(const TemplateSpec& layout) {
    Writer out;
    out.dword(layout.style);
    out.dword(0);
    out.word(static_cast<unsigned>(layout.items.size()));
    out.word(static_cast<WORD>(layout.x));
    out.word(static_cast<WORD>(layout.y));
    out.word(static_cast<WORD>(layout.cx));
    out.word(static_cast<WORD>(layout.cy));
    out.word(0);  // no menu
    out.word(0);  // the standard dialog class
    out.text(layout.caption);
    // The font fields are present only with this style bit; writing them without it would make a
    // reader take them for the first item.
    if ((layout.style & DS_SETFONT) != 0) {
        out.word(8);
        out.text("MS Sans Serif");
    }
    for (const ItemSpec& item : layout.items) {
        // Items start on four-byte boundaries counted from the start of the template.
        out.align4();
        out.dword(item.style);
        out.dword(0);
        out.word(static_cast<WORD>(item.x));
        out.word(static_cast<WORD>(item.y));
        out.word(static_cast<WORD>(item.cx));
        out.word(static_cast<WORD>(item.cy));
        out.word(item.id);
        out.word(0xFFFF);
        out.word(0x0080);  // Button
        out.text(item.text);
        out.word(0);  // no creation data
    }
    // result() returns a reference, so without the move the whole buffer would be copied.
    return std::move(out.result());
}

std::vector<std::byte> buildResFile(
    const std::vector<std::pair<WORD, std::vector<std::byte>>>& dialogs) {
    Writer out;
    resourceEntry(out, 0, 0, 0, 0, {});  // the leading empty entry
    for (const auto& [id, bytes] : dialogs) {
        resourceEntry(out, RT_DIALOG_ID, id, 0x0809, 0x1030, bytes);
    }
    return std::move(out.result());
}

namespace {

const std::vector<std::byte>& fixtureResources() {
    static const std::vector<std::byte> res = [] {
        TemplateSpec positioned;
        positioned.x = 10;
        positioned.y = 10;
        TemplateSpec absAlign;
        absAlign.style |= DS_ABSALIGN;
        std::vector<std::byte> broken = buildDialogTemplate(TemplateSpec{});
        // The fields up to the window class take 22 bytes, so the cut leaves 8 bytes of what
        // follows. The resource entry records the shortened size, so the entries after it would
        // still be found.
        broken.resize(30);
        return buildResFile({{IDD_CENTRED, buildDialogTemplate(TemplateSpec{})},
                             {IDD_POSITIONED, buildDialogTemplate(positioned)},
                             {IDD_ABSALIGN, buildDialogTemplate(absAlign)},
                             {IDD_BROKEN, broken}});
    }();
    return res;
}

}  // namespace

// The window system takes ownership of the screen, and m_screen only borrows it. The system exists
// before the resources are set and the application is initialised.
FrameworkTest::FrameworkTest() {
    calls().clear();
    auto screen = std::make_unique<display::HeadlessScreen>();
    m_screen = screen.get();
    m_system = std::make_unique<user::WindowSystem>(std::move(screen));
    EXPECT_TRUE(SetModuleResources(fixtureResources()));
    AfxInitApplication(m_app, "/opt/tests/framework_tests", SW_SHOWNORMAL);
}

FrameworkTest::~FrameworkTest() {
    // Cleared first because the callback may refer to locals of the test body, which are gone by
    // now. After the reset below, m_screen no longer points to a live screen.
    m_screen->setIdleCallback({});
    m_system.reset();
    AfxSetAllocFailure(0);
}

// Handles what is queued without waiting and returns false on a quit message. The quit is removed
// from the queue, so a later call would not see it again.
bool FrameworkTest::pump() {
    MSG msg{};
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            return false;
        }
        // A message the application has already handled here is not dispatched a second time.
        if (!m_app.PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
    }
    return true;
}

StderrCapture::StderrCapture() {
    ::testing::internal::CaptureStderr();
}

// Ends the capture even if the text was never asked for; Google Test allows only one capture of
// standard error at a time.
StderrCapture::~StderrCapture() {
    text();
}

// The first call ends the capture and keeps the text; later calls return the same text.
std::string StderrCapture::text() {
    if (!m_done) {
        m_done = true;
        m_text = ::testing::internal::GetCapturedStderr();
    }
    return m_text;
}

RECT windowRect(HWND hWnd) {
    RECT rect{};
    ::GetWindowRect(hWnd, &rect);
    return rect;
}

}  // namespace fwtest
