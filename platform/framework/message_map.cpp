// Message-map look-up and the adapters that turn a raw message into the call
// of a handler with its own signature.
#include "platform/framework/message_map.h"

#include "platform/framework/cmd_target.h"
#include "platform/framework/wnd.h"

// Finds the message-map entry for a message and calls its handler. A look-up tries one class's
// table, then follows pfnGetBaseMap to its bases, so a derived entry hides a base's for the same
// message. AfxDispatchEntry picks an adapter by the entry's nSig, and the adapter casts the stored
// pointer back and unpacks the raw parameters. The cast holds only while nSig matches the
// handler's real type, a pairing the map macros make.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP_ENTRY* entries, UINT nMessage,
                                            UINT nCode, UINT nID) {
    for (const AFX_MSGMAP_ENTRY* entry = entries; entry->nSig != AfxSig_end; ++entry) {
        // Both ends of the ID range count: an entry for 100 to 104 takes 104 but not 105. A
        // single-ID entry stores the same ID twice. ON_MESSAGE entries store zeros, so they match
        // only code 0 and ID 0.
        if (entry->nMessage == nMessage && entry->nCode == nCode && nID >= entry->nID &&
            nID <= entry->nLastID) {
            return entry;
        }
    }
    return nullptr;
}

const AFX_MSGMAP_ENTRY* AfxFindMessageEntryInChain(const AFX_MSGMAP* map, UINT nMessage, UINT nCode,
                                                   UINT nID, const AFX_MSGMAP** foundIn) {
    while (map != nullptr) {
        if (const AFX_MSGMAP_ENTRY* entry =
                AfxFindMessageEntry(map->lpEntries, nMessage, nCode, nID)) {
            // Written only on a match; after a miss the caller's variable keeps its old value.
            if (foundIn != nullptr) {
                *foundIn = map;
            }
            return entry;
        }
        map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr;
    }
    return nullptr;
}

namespace {

// One adapter per signature: the only places a stored handler is converted
// back to its real type.
LRESULT callVoid(CCmdTarget* target, AFX_PMSG pfn) {
    (target->*pfn)();
    return 0;
}

LRESULT callWithId(CCmdTarget* target, AFX_PMSG pfn, UINT nID) {
    (target->*afxHandlerAs<void(UINT)>(pfn))(nID);
    return 0;
}

LRESULT callRaw(CCmdTarget* target, AFX_PMSG pfn, WPARAM wParam, LPARAM lParam) {
    return (target->*afxHandlerAs<LRESULT(WPARAM, LPARAM)>(pfn))(wParam, lParam);
}

LRESULT callCreate(CCmdTarget* target, AFX_PMSG pfn, LPARAM lParam) {
    return (target->*afxHandlerAs<int(CREATESTRUCT*)>(pfn))(
        reinterpret_cast<CREATESTRUCT*>(lParam));
}

LRESULT callEnable(CCmdTarget* target, AFX_PMSG pfn, WPARAM wParam) {
    (target->*afxHandlerAs<void(BOOL)>(pfn))(static_cast<BOOL>(wParam));
    return 0;
}

// The low word of wParam is the state and the high word the flag: 0x00010002 arrives as 2 and
// TRUE.
LRESULT callActivate(CCmdTarget* target, AFX_PMSG pfn, WPARAM wParam, LPARAM lParam) {
    // This may be a temporary object, deleted at idle time, so a handler must not keep the
    // pointer.
    CWnd* other = CWnd::FromHandle(reinterpret_cast<HWND>(lParam));
    (target->*afxHandlerAs<void(UINT, CWnd*, BOOL)>(pfn))(LOWORD(wParam), other,
                                                          HIWORD(wParam) != 0);
    return 0;
}

}  // namespace

LRESULT AfxDispatchEntry(CCmdTarget* target, const AFX_MSGMAP_ENTRY& entry, UINT nID, WPARAM wParam,
                         LPARAM lParam) {
    switch (entry.nSig) {
        case AfxSig_vv:
            return callVoid(target, entry.pfn);
        case AfxSig_vw:
            return callWithId(target, entry.pfn, nID);
        case AfxSig_lwl:
            return callRaw(target, entry.pfn, wParam, lParam);
        case AfxSig_is:
            return callCreate(target, entry.pfn, lParam);
        case AfxSig_vb:
            return callEnable(target, entry.pfn, wParam);
        case AfxSig_vwWb:
            return callActivate(target, entry.pfn, wParam, lParam);
        // The terminator's handler is null, so it must never reach an adapter.
        case AfxSig_end:
            break;
    }
    return 0;
}
