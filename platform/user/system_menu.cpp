// The window menu: its items, layout and painting in the classic look, the
// nested menu loop that takes the keyboard and the pointer while it is open,
// and the keyboard move and size modes.
#include "platform/user/system_menu.h"

#include <algorithm>
#include <memory>

#include "platform/gfx/font.h"
#include "platform/gfx/painter.h"
#include "platform/user/input.h"
#include "platform/user/metrics.h"
#include "platform/user/monitors.h"
#include "platform/user/nested_loop.h"
#include "platform/user/painting.h"
#include "platform/user/rects.h"
#include "platform/user/window.h"
#include "platform/user/window_class.h"
#include "platform/user/window_pos.h"
#include "platform/user/window_table.h"
#include "platform/user/window_tree.h"

namespace user {
namespace {

constexpr gfx::Color faceColor = sysColor(COLOR_MENU);
constexpr gfx::Color textColor = sysColor(COLOR_MENUTEXT);
constexpr gfx::Color highlightColor = sysColor(COLOR_HIGHLIGHT);
constexpr gfx::Color highlightTextColor = sysColor(COLOR_HIGHLIGHTTEXT);
constexpr gfx::Color greyTextColor = sysColor(COLOR_GRAYTEXT);
constexpr gfx::Color embossColor = sysColor(COLOR_3DHIGHLIGHT);
constexpr gfx::Color separatorShadow = sysColor(COLOR_3DSHADOW);
constexpr gfx::Color separatorHighlight = sysColor(COLOR_3DHIGHLIGHT);

// The menu's metrics at 96 dpi: a 2 px raised edge and 1 px of face around
// the items, items as high as a classic menu line, a check-mark column left
// of the labels and a submenu-arrow column right of the accelerators.
constexpr int menuBorder = 3;
constexpr int itemHeight = 18;
constexpr int separatorHeight = 9;
constexpr int labelLeft = 17;
constexpr int acceleratorGap = 24;
constexpr int rightColumn = 17;

// Keyboard move and size step per arrow press. The classic step is a few
// pixels; 8 keeps a window crossing the screen in a reasonable number of presses.
constexpr int keyboardStep = 8;

std::shared_ptr<const gfx::Font> menuFont() {
    return gfx::FontLibrary::instance().open(gfx::dialogFontRequest());
}

// A label without its '&', and where the mnemonic letter was (npos: none).
struct Label {
    std::string text;
    std::size_t mnemonic = std::string::npos;
};

Label parseLabel(const std::string& label) {
    Label out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&' && i + 1 < label.size()) {
            if (label[i + 1] != '&' && out.mnemonic == std::string::npos)
                out.mnemonic = out.text.size();
            ++i;
        }
        out.text += label[i];
    }
    return out;
}

char mnemonicOf(const SystemMenuItem& item) {
    const Label label = parseLabel(item.label);
    if (label.mnemonic == std::string::npos)
        return 0;
    const char c = label.text[label.mnemonic];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// --- painting

void drawLabel(gfx::Painter& p, const gfx::Rect& r, const SystemMenuItem& item, gfx::Color color) {
    const std::shared_ptr<const gfx::Font> held = menuFont();
    const gfx::Font& font = *held;
    const gfx::FontMetrics& metrics = font.metrics();
    const Label label = parseLabel(item.label);
    const int baseline = r.top + (r.height() - metrics.height) / 2 + metrics.ascent;
    const int x = r.left + labelLeft;
    p.drawTextAt({x, baseline}, label.text, font, color);
    if (label.mnemonic != std::string::npos) {
        const int underlineLeft =
            x + font.measure(std::string_view(label.text).substr(0, label.mnemonic));
        const int underlineRight =
            underlineLeft + font.measure(std::string_view(label.text).substr(label.mnemonic, 1));
        p.horizontalLine(underlineLeft, underlineRight, baseline + 1, color);
    }
    if (!item.accelerator.empty()) {
        const int acceleratorLeft = r.right - rightColumn - font.measure(item.accelerator);
        p.drawTextAt({acceleratorLeft, baseline}, item.accelerator, font, color);
    }
}

void paintMenu(gfx::Painter& p, const std::vector<SystemMenuItem>& items,
               const SystemMenuLayout& layout, int highlighted) {
    const gfx::Rect all = gfx::Rect::fromSize({0, 0}, layout.size);
    p.fillRect(all, faceColor);
    p.drawEdge(all, gfx::Edge::WindowFrame, bevelColors());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const SystemMenuItem& item = items[i];
        const gfx::Rect& r = layout.items[i];
        if (item.isSeparator()) {
            const int y = r.top + r.height() / 2 - 1;
            p.horizontalLine(r.left + 1, r.right - 1, y, separatorShadow);
            p.horizontalLine(r.left + 1, r.right - 1, y + 1, separatorHighlight);
        } else if (static_cast<int>(i) == highlighted) {
            p.fillRect(r, highlightColor);
            drawLabel(p, r, item, highlightTextColor);
        } else if (item.state == ItemState::Greyed) {
            // Etched: a white copy one pixel down and right under the grey text.
            drawLabel(p, r.translated(1, 1), item, embossColor);
            drawLabel(p, r, item, greyTextColor);
        } else {
            drawLabel(p, r, item, textColor);
        }
    }
}

// --- the running menu

enum class Outcome { Running, Chosen, Dismissed };

// The state of the menu while its loop runs. The menu window finds it
// through its user data to paint.
struct MenuRun {
    HWND owner = nullptr;
    HWND menu = nullptr;
    HWND activeAtOpen = nullptr;
    MenuOpening opening = MenuOpening::Keyboard;
    DWORD openTime = 0;
    std::vector<SystemMenuItem> items;
    SystemMenuLayout layout;
    int highlighted = -1;
    Outcome outcome = Outcome::Running;
    WPARAM chosen = 0;
};

MenuRun* runOf(HWND menu) {
    return reinterpret_cast<MenuRun*>(GetWindowLongPtr(menu, GWLP_USERDATA));
}

LRESULT onMenuPaint(HWND menu) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(menu, &ps);
    const MenuRun* run = runOf(menu);
    if (DeviceContext* dc = dcOf(hdc); dc && run)
        paintMenu(*dc->painter, run->items, run->layout, run->highlighted);
    EndPaint(menu, &ps);
    return 0;
}

LRESULT menuProc(HWND menu, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            return onMenuPaint(menu);
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        default:
            return DefWindowProc(menu, message, wParam, lParam);
    }
}

void registerMenuClass() {
    if (findWindowClass(systemMenuClass))
        return;
    WNDCLASS wc{};
    wc.lpfnWndProc = menuProc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_MENU + 1));
    wc.lpszClassName = systemMenuClass;
    RegisterClass(&wc);
}

void setHighlight(MenuRun& run, int index) {
    if (index == run.highlighted)
        return;
    for (int i : {run.highlighted, index}) {
        if (i < 0)
            continue;
        const RECT r = toRECT(run.layout.items[static_cast<std::size_t>(i)]);
        InvalidateRect(run.menu, &r, FALSE);
    }
    run.highlighted = index;
}

bool isChoosable(const MenuRun& run, int index) {
    if (index < 0 || index >= static_cast<int>(run.items.size()))
        return false;
    const SystemMenuItem& item = run.items[static_cast<std::size_t>(index)];
    return !item.isSeparator() && item.state == ItemState::Enabled;
}

// The next enabled item from the highlighted one, wrapping around; -1 when
// every item is greyed.
int nextEnabled(const MenuRun& run, int direction) {
    const int count = static_cast<int>(run.items.size());
    int index = run.highlighted;
    if (index < 0)
        index = direction > 0 ? -1 : count;
    for (int step = 0; step < count; ++step) {
        index = ((index + direction) % count + count) % count;
        if (isChoosable(run, index))
            return index;
    }
    return -1;
}

void choose(MenuRun& run, int index) {
    if (!isChoosable(run, index))
        return;
    run.chosen = run.items[static_cast<std::size_t>(index)].command;
    run.outcome = Outcome::Chosen;
}

void onMenuKey(MenuRun& run, WPARAM key, LPARAM lParam) {
    const bool alt = (static_cast<UINT_PTR>(lParam) & (1u << 29)) != 0;
    if (alt && key == VK_F4) {
        // The accelerator the Close item shows works while the menu is up too.
        run.chosen = SC_CLOSE;
        run.outcome = Outcome::Chosen;
        return;
    }
    switch (key) {
        case VK_ESCAPE:
            run.outcome = Outcome::Dismissed;
            return;
        case VK_RETURN:
            if (run.highlighted < 0)
                run.outcome = Outcome::Dismissed;
            else
                choose(run, run.highlighted);
            return;
        case VK_UP:
        case VK_DOWN:
            setHighlight(run, nextEnabled(run, key == VK_DOWN ? 1 : -1));
            return;
        default:
            break;
    }
    // A letter chooses the item it underlines; a greyed item's letter does nothing.
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        const char letter = mnemonicOf(run.items[i]);
        if (letter && static_cast<WPARAM>(static_cast<unsigned char>(letter)) == key) {
            choose(run, static_cast<int>(i));
            return;
        }
    }
}

int itemAt(const MenuRun& run, gfx::Point clientPoint) {
    for (std::size_t i = 0; i < run.layout.items.size(); ++i) {
        if (run.layout.items[i].contains(clientPoint))
            return static_cast<int>(i);
    }
    return -1;
}

// A second press on the caption icon soon after the press that opened the
// menu is a double click on it: it closes the window.
bool isIconDoubleClick(const MenuRun& run, const MSG& msg, gfx::Point screenPoint) {
    if (run.opening != MenuOpening::IconClick || msg.time - run.openTime > doubleClickMilliseconds)
        return false;
    return SendMessage(run.owner, WM_NCHITTEST, 0,
                       MAKELPARAM(static_cast<WORD>(screenPoint.x),
                                  static_cast<WORD>(screenPoint.y))) == HTSYSMENU;
}

void onMenuMouse(MenuRun& run, const MSG& msg) {
    const gfx::Point at{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    const bool inside = gfx::Rect::fromSize({0, 0}, run.layout.size).contains(at);
    const int index = itemAt(run, at);
    switch (msg.message) {
        case WM_MOUSEMOVE:
            if (inside)
                setHighlight(run, isChoosable(run, index) ? index : -1);
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!inside) {
                POINT screen{at.x, at.y};
                ClientToScreen(run.menu, &screen);
                if (msg.message == WM_LBUTTONDOWN &&
                    isIconDoubleClick(run, msg, {screen.x, screen.y})) {
                    run.chosen = SC_CLOSE;
                    run.outcome = Outcome::Chosen;
                } else {
                    run.outcome = Outcome::Dismissed;
                }
            }
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            if (inside)
                choose(run, index);
            break;
        default:
            break;
    }
}

bool isKeyboardMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

bool isMouseMessage(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

bool isKeyDown(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

// One message of the menu's loop or of keyboard tracking: key presses go to
// `onKeyDown` and the rest of the keyboard nowhere, pointer input for
// `window` to `onPointer`, everything else is dispatched. False on WM_QUIT.
template <typename OnKeyDown, typename OnPointer>
bool pumpModeMessage(MSG& msg, HWND window, OnKeyDown onKeyDown, OnPointer onPointer) {
    if (!GetMessage(&msg, nullptr, 0, 0))
        return false;
    if (isKeyboardMessage(msg.message)) {
        if (isKeyDown(msg.message))
            onKeyDown(msg);
    } else if (isMouseMessage(msg.message) && msg.hwnd == window) {
        onPointer(msg);
    } else {
        DispatchMessage(&msg);
    }
    return true;
}

// Whatever else happens while the menu is up can take it down: the owner
// going away, another window becoming active, the capture taken elsewhere.
bool menuStillWanted(const MenuRun& run) {
    return IsWindowVisible(run.owner) && IsWindowEnabled(run.owner) && IsWindow(run.menu) &&
           GetActiveWindow() == run.activeAtOpen && GetCapture() == run.menu;
}

gfx::Rect placeMenu(const Window& owner, MenuOpening opening, gfx::Point point, gfx::Size size) {
    gfx::Point at = point;
    if (opening != MenuOpening::AtPointer) {
        const NonClientLayout layout = layoutOf(owner);
        at = {owner.rect.left + layout.frame, owner.rect.top + layout.caption.bottom};
        if (layout.caption.isEmpty())
            at.y = owner.rect.top + layout.frame;
    }
    gfx::Rect r = gfx::Rect::fromSize(at, size);
    const gfx::Rect work = monitorForRect(r).workArea;
    // Too low for it (an iconic title bar's caption, a click near the bottom):
    // above the window, or above the pointer.
    const int above = opening == MenuOpening::AtPointer ? at.y : owner.rect.top;
    if (r.bottom > work.bottom && above - size.height >= work.top)
        r = gfx::Rect::fromSize({at.x, above - size.height}, size);
    const int x = std::clamp(r.left, work.left, std::max(work.left, work.right - size.width));
    const int y = std::clamp(r.top, work.top, std::max(work.top, work.bottom - size.height));
    return gfx::Rect::fromSize({x, y}, size);
}

// Ends the menu whichever way its loop is left, a NoMoreInput from the
// queue included: the menu window goes, the capture is released and the
// owner hears that the loop ended.
class MenuScope {
  public:
    explicit MenuScope(MenuRun& run) : m_run(run) {}
    ~MenuScope() {
        if (GetCapture() == m_run.menu)
            ReleaseCapture();
        if (IsWindow(m_run.menu))
            DestroyWindow(m_run.menu);
        SendMessage(m_run.owner, WM_EXITMENULOOP, FALSE, 0);
    }
    MenuScope(const MenuScope&) = delete;
    MenuScope& operator=(const MenuScope&) = delete;

  private:
    MenuRun& m_run;
};

void runMenuLoop(MenuRun& run) {
    const auto finished = [&] {
        if (run.outcome == Outcome::Running && !menuStillWanted(run))
            run.outcome = Outcome::Dismissed;
        return run.outcome != Outcome::Running;
    };
    MSG msg;
    const LoopEnd end = runUntil(msg, finished, [&](MSG& m) {
        return pumpModeMessage(
            m, run.menu, [&](const MSG& key) { onMenuKey(run, key.wParam, key.lParam); },
            [&](const MSG& pointer) { onMenuMouse(run, pointer); });
    });
    if (end == LoopEnd::Quit)
        run.outcome = Outcome::Dismissed;
}

bool hasMenu(const Window& w) {
    return !w.parent && (w.style & WS_SYSMENU) && isReallyEnabled(w) && isReallyVisible(w);
}

// --- keyboard move and size

struct KeyboardTrack {
    KeyboardTracking kind;
    gfx::Rect start;
    LRESULT horizontal = HTNOWHERE;  // HTLEFT or HTRIGHT once an arrow chose it
    LRESULT vertical = HTNOWHERE;    // HTTOP or HTBOTTOM
};

LRESULT sizingHit(const KeyboardTrack& t) {
    if (t.horizontal == HTLEFT)
        return t.vertical == HTTOP ? HTTOPLEFT : t.vertical == HTBOTTOM ? HTBOTTOMLEFT : HTLEFT;
    if (t.horizontal == HTRIGHT)
        return t.vertical == HTTOP ? HTTOPRIGHT : t.vertical == HTBOTTOM ? HTBOTTOMRIGHT : HTRIGHT;
    return t.vertical;
}

// The rectangle after one arrow press. Sizing: the first arrow of an axis
// picks that edge and leaves the size alone; later ones move it.
gfx::Rect afterArrow(KeyboardTrack& t, const gfx::Rect& current, WPARAM key) {
    const int dx = key == VK_LEFT ? -keyboardStep : key == VK_RIGHT ? keyboardStep : 0;
    const int dy = key == VK_UP ? -keyboardStep : key == VK_DOWN ? keyboardStep : 0;
    if (t.kind == KeyboardTracking::Move)
        return current.translated(dx, dy);
    if (dx && t.horizontal == HTNOWHERE) {
        t.horizontal = dx < 0 ? HTLEFT : HTRIGHT;
        return current;
    }
    if (dy && t.vertical == HTNOWHERE) {
        t.vertical = dy < 0 ? HTTOP : HTBOTTOM;
        return current;
    }
    return resizedRect(current, sizingHit(t), dx, dy);
}

enum class TrackEnd { Running, Accepted, Cancelled };

TrackEnd onTrackKey(KeyboardTrack& t, HWND hwnd, WPARAM key) {
    switch (key) {
        case VK_RETURN:
            return TrackEnd::Accepted;
        case VK_ESCAPE:
            return TrackEnd::Cancelled;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            if (Window* w = findWindow(hwnd))
                setWindowRect(*w, afterArrow(t, w->rect, key), SWP_NOZORDER | SWP_NOACTIVATE);
            return TrackEnd::Running;
        default:
            return TrackEnd::Running;
    }
}

// Ends keyboard tracking however its loop is left: the capture is released,
// a cancelled track puts the window back, and the window hears it ended.
class TrackScope {
  public:
    TrackScope(HWND window, const gfx::Rect& start) : m_window(window), m_start(start) {}
    ~TrackScope() {
        if (GetCapture() == m_window)
            ReleaseCapture();
        if (Window* w = findWindow(m_window); w && m_end == TrackEnd::Cancelled)
            setWindowRect(*w, m_start, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessage(m_window, WM_EXITSIZEMOVE, 0, 0);
    }
    TrackScope(const TrackScope&) = delete;
    TrackScope& operator=(const TrackScope&) = delete;

    TrackEnd end() const { return m_end; }
    void setEnd(TrackEnd end) { m_end = end; }

  private:
    HWND m_window;
    gfx::Rect m_start;
    TrackEnd m_end = TrackEnd::Running;
};

bool isButtonDown(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

}  // namespace

std::vector<SystemMenuItem> systemMenuItems(HWND window) {
    const Window* w = findWindow(window);
    if (!w)
        return {};
    const DWORD style = w->style;
    const bool minimized = (style & WS_MINIMIZE) != 0;
    const bool maximized = (style & WS_MAXIMIZE) != 0;
    const bool restored = !minimized && !maximized;
    auto state = [](bool enabled) { return enabled ? ItemState::Enabled : ItemState::Greyed; };
    const SystemMenuItem separator{};
    const SystemMenuItem close{SC_CLOSE, "&Close", "Alt+F4", ItemState::Enabled};
    const SystemMenuItem move{SC_MOVE, "&Move", "", state(restored)};
    if (!(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)))
        return {move, separator, close};
    return {
        {SC_RESTORE, "&Restore", "", state(!restored)},
        move,
        {SC_SIZE, "&Size", "", state(restored && (style & WS_THICKFRAME))},
        {SC_MINIMIZE, "Mi&nimize", "", state(!minimized && (style & WS_MINIMIZEBOX))},
        {SC_MAXIMIZE, "Ma&ximize", "", state(!maximized && (style & WS_MAXIMIZEBOX))},
        separator,
        close,
    };
}

SystemMenuLayout layoutSystemMenu(const std::vector<SystemMenuItem>& items) {
    const std::shared_ptr<const gfx::Font> held = menuFont();
    const gfx::Font& font = *held;
    int labelWidth = 0;
    int acceleratorWidth = 0;
    for (const SystemMenuItem& item : items) {
        labelWidth = std::max(labelWidth, font.measure(parseLabel(item.label).text));
        if (!item.accelerator.empty())
            acceleratorWidth = std::max(acceleratorWidth, font.measure(item.accelerator));
    }
    const int itemWidth = labelLeft + labelWidth + (acceleratorWidth ? acceleratorGap : 0) +
                          acceleratorWidth + rightColumn;
    SystemMenuLayout layout;
    int y = menuBorder;
    for (const SystemMenuItem& item : items) {
        const int height = item.isSeparator() ? separatorHeight : itemHeight;
        layout.items.push_back({menuBorder, y, menuBorder + itemWidth, y + height});
        y += height;
    }
    layout.size = {itemWidth + 2 * menuBorder, y + menuBorder};
    return layout;
}

WPARAM trackSystemMenu(HWND window, MenuOpening opening, gfx::Point point) {
    const Window* owner = findWindow(window);
    if (!owner || !hasMenu(*owner) || GetCapture())
        return 0;
    registerMenuClass();
    MenuRun run;
    run.owner = window;
    run.activeAtOpen = GetActiveWindow();
    run.opening = opening;
    run.openTime = GetMessageTime();
    run.items = systemMenuItems(window);
    run.layout = layoutSystemMenu(run.items);

    SendMessage(window, WM_ENTERMENULOOP, FALSE, 0);
    MenuScope scope(run);
    if (!(owner = findWindow(window)))
        return 0;
    const gfx::Rect r = placeMenu(*owner, opening, point, run.layout.size);
    run.menu = CreateWindowEx(0, systemMenuClass, "", WS_POPUP, r.left, r.top, r.width(),
                              r.height(), nullptr, nullptr, nullptr, nullptr);
    if (!run.menu)
        return 0;
    SetWindowLongPtr(run.menu, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&run));
    if (opening == MenuOpening::Keyboard)
        run.highlighted = nextEnabled(run, 1);
    ShowWindow(run.menu, SW_SHOWNA);
    SetCapture(run.menu);
    runMenuLoop(run);
    if (run.outcome != Outcome::Chosen)
        return 0;
    PostMessage(window, WM_SYSCOMMAND, run.chosen, 0);
    return run.chosen;
}

void trackKeyboardMoveSize(HWND hwnd, KeyboardTracking kind) {
    Window* w = findWindow(hwnd);
    if (!w || (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) || GetCapture())
        return;
    if (kind == KeyboardTracking::Size && !(w->style & WS_THICKFRAME))
        return;
    KeyboardTrack track{kind, w->rect};
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    if (!IsWindow(hwnd))
        return;
    TrackScope scope(hwnd, track.start);
    SetCapture(hwnd);
    const auto finished = [&] {
        // The window hidden or the capture taken elsewhere keeps where it is.
        if (scope.end() == TrackEnd::Running && (!IsWindowVisible(hwnd) || GetCapture() != hwnd))
            scope.setEnd(TrackEnd::Accepted);
        return scope.end() != TrackEnd::Running;
    };
    MSG msg;
    const LoopEnd end = runUntil(msg, finished, [&](MSG& m) {
        return pumpModeMessage(
            m, hwnd, [&](const MSG& key) { scope.setEnd(onTrackKey(track, hwnd, key.wParam)); },
            [&](const MSG& pointer) {
                if (isButtonDown(pointer.message))
                    scope.setEnd(TrackEnd::Accepted);
            });
    });
    if (end == LoopEnd::Quit)
        scope.setEnd(TrackEnd::Accepted);
}

}  // namespace user
