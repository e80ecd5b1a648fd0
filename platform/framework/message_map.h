// Message maps: a static table per class binding window messages and commands
// to member functions, linked to the base class's table. Look-up walks the
// class's own table first, then its bases'.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "platform/user/messages.h"
#include "platform/user/types.h"

class CCmdTarget;
class CWnd;

// Marks handlers in class declarations; expands to nothing.
#define afx_msg

// The notification code of a plain command (menu, accelerator, ON_COMMAND).
inline constexpr UINT CN_COMMAND = 0;

// The stored form of every handler; the entry's signature says what it
// really is, and only the dispatcher's adapters convert it back.
using AFX_PMSG = void (CCmdTarget::*)();

// Handler signatures.
enum AfxSig : unsigned {
    AfxSig_end = 0,  // the table's terminator
    AfxSig_vv,       // void ()                          commands, OnClose, OnDestroy, OnNcDestroy
    AfxSig_vw,       // void (UINT nID)                  command ranges
    AfxSig_lwl,      // LRESULT (WPARAM, LPARAM)          ON_MESSAGE
    AfxSig_is,       // int (CREATESTRUCT*)              OnCreate
    AfxSig_vb,       // void (BOOL)                      OnEnable
    AfxSig_vwWb,     // void (UINT, CWnd*, BOOL)         OnActivate
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message
    UINT nCode;     // notification code (WM_COMMAND), else 0
    UINT nID;       // first control ID (WM_COMMAND), else 0
    UINT nLastID;   // last control ID, for ranges
    AfxSig nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // null at the root
    const AFX_MSGMAP_ENTRY* lpEntries;
    const char* lpszClassName;
    // The class the map is declared in, and whether that class, with its
    // bases, keeps CWnd's WindowProc, OnWndMsg and DefWindowProc: a window
    // message that no entry of the chain takes then goes to the default
    // procedure without the routing calls, which would do just that.
    const std::type_info* pClassType = nullptr;
    bool bDefaultRouting = false;
};

// Whether `T` routes window messages with CWnd's own WindowProc, OnWndMsg
// and DefWindowProc: the member found in `T` for each is CWnd's. False for a
// class that is no window, and for one that overrides any of them (an
// override CWnd's friendship does not reach counts as one too).
template <typename T>
struct AfxDefaultRouting {
    static constexpr bool check() {
        if constexpr (requires {
                          &T::WindowProc;
                          &T::OnWndMsg;
                          &T::DefWindowProc;
                      }) {
            return std::is_same_v<decltype(&T::WindowProc),
                                  LRESULT (CWnd::*)(UINT, WPARAM, LPARAM)> &&
                   std::is_same_v<decltype(&T::OnWndMsg),
                                  BOOL (CWnd::*)(UINT, WPARAM, LPARAM, LRESULT*)> &&
                   std::is_same_v<decltype(&T::DefWindowProc),
                                  LRESULT (CWnd::*)(UINT, WPARAM, LPARAM)>;
        } else {
            return false;
        }
    }
    static constexpr bool value = check();
};

// Converts a member function of a framework class with signature `Fn` to the
// stored form. `Fn` is given explicitly so a handler declared with another
// signature does not compile.
// The round trip through AFX_PMSG is what reinterpret_cast guarantees to
// preserve, hence no warning about the change of function type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
template <typename Fn, typename Class>
AFX_PMSG afxHandler(Fn Class::*handler) {
    return reinterpret_cast<AFX_PMSG>(static_cast<Fn CCmdTarget::*>(handler));
}
template <typename Fn>
Fn CCmdTarget::*afxHandlerAs(AFX_PMSG pfn) {
    return reinterpret_cast<Fn CCmdTarget::*>(pfn);
}
#pragma GCC diagnostic pop

// The entry of `entries` (one table, up to its terminator) for the message,
// code and ID, or null.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP_ENTRY* entries, UINT nMessage,
                                            UINT nCode, UINT nID);
// The same through `map` and its bases, derived first; `foundIn` gets the
// table where it was found.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntryInChain(const AFX_MSGMAP* map, UINT nMessage, UINT nCode,
                                                   UINT nID, const AFX_MSGMAP** foundIn = nullptr);
// Calls the handler of `entry` on `target`, converting the raw message to the
// handler's signature. `nID` is the command ID for command entries.
LRESULT AfxDispatchEntry(CCmdTarget* target, const AFX_MSGMAP_ENTRY& entry, UINT nID, WPARAM wParam,
                         LPARAM lParam);

#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

// The table lives in a function of the class, so entries can name the
// class's members as ThisClass::member, protected ones included.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                 \
    const AFX_MSGMAP* theClass::GetMessageMap() const {        \
        return GetThisMessageMap();                            \
    }                                                          \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {          \
        using ThisClass [[maybe_unused]] = theClass;           \
        using TheBaseClass = baseClass;                        \
        static constexpr const char* afxClassName = #theClass; \
        static const AFX_MSGMAP_ENTRY afxEntries[] = {
#define END_MESSAGE_MAP()                                                                  \
    { 0, 0, 0, 0, AfxSig_end, nullptr }                                                    \
    }                                                                                      \
    ;                                                                                      \
    static const AFX_MSGMAP afxMessageMap = {&TheBaseClass::GetThisMessageMap, afxEntries, \
                                             afxClassName, &typeid(ThisClass),             \
                                             AfxDefaultRouting<ThisClass>::value};         \
    return &afxMessageMap;                                                                 \
    }

// Commands and control notifications (WM_COMMAND).
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND,                  \
     CN_COMMAND,                  \
     static_cast<UINT>(id),       \
     static_cast<UINT>(id),       \
     AfxSig_vv,                   \
     afxHandler<void()>(&ThisClass::memberFxn)},
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    {WM_COMMAND,                                \
     CN_COMMAND,                                \
     static_cast<UINT>(id),                     \
     static_cast<UINT>(idLast),                 \
     AfxSig_vw,                                 \
     afxHandler<void(UINT)>(&ThisClass::memberFxn)},
#define ON_CONTROL(wNotifyCode, id, memberFxn) \
    {WM_COMMAND,                               \
     static_cast<UINT>(wNotifyCode),           \
     static_cast<UINT>(id),                    \
     static_cast<UINT>(id),                    \
     AfxSig_vv,                                \
     afxHandler<void()>(&ThisClass::memberFxn)},
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn) \
    {WM_COMMAND,                                             \
     static_cast<UINT>(wNotifyCode),                         \
     static_cast<UINT>(id),                                  \
     static_cast<UINT>(idLast),                              \
     AfxSig_vw,                                              \
     afxHandler<void(UINT)>(&ThisClass::memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)

// Any window message to LRESULT handler(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn) \
    {static_cast<UINT>(message),       \
     0,                                \
     0,                                \
     0,                                \
     AfxSig_lwl,                       \
     afxHandler<LRESULT(WPARAM, LPARAM)>(&ThisClass::memberFxn)},

// The window messages the framework handles itself, to the classic handlers.
#define ON_WM_CREATE() \
    {WM_CREATE, 0, 0, 0, AfxSig_is, afxHandler<int(CREATESTRUCT*)>(&ThisClass::OnCreate)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AfxSig_vv, afxHandler<void()>(&ThisClass::OnDestroy)},
#define ON_WM_NCDESTROY() \
    {WM_NCDESTROY, 0, 0, 0, AfxSig_vv, afxHandler<void()>(&ThisClass::OnNcDestroy)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AfxSig_vv, afxHandler<void()>(&ThisClass::OnClose)},
#define ON_WM_ENABLE() \
    {WM_ENABLE, 0, 0, 0, AfxSig_vb, afxHandler<void(BOOL)>(&ThisClass::OnEnable)},
#define ON_WM_ACTIVATE()          \
    {WM_ACTIVATE, 0,           0, \
     0,           AfxSig_vwWb, afxHandler<void(UINT, CWnd*, BOOL)>(&ThisClass::OnActivate)},
