// CCmdTarget: the root message map and command routing.
#include "platform/framework/cmd_target.h"

#include "platform/framework/diagnostics.h"
#include "platform/framework/memory.h"

// Finds and runs the handler for a command, starting at the most derived class's message map,
// which a virtual call supplies, and following the chain of maps that ends in this class.
CCmdTarget::CCmdTarget() {
    afx_detail::noteObject(this, this);
}

CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The end marker is the only entry and the map links to no further one, so a search that gets
    // this far finds nothing.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries, "CCmdTarget"};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const char* CCmdTarget::diagnosticClassName() const {
    return GetMessageMap()->lpszClassName;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    const AFX_MSGMAP* foundIn = nullptr;
    const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntryInChain(
        GetMessageMap(), WM_COMMAND, static_cast<UINT>(nCode), nID, &foundIn);
    if (entry == nullptr) {
        return FALSE;
    }
    AfxTraceIf(traceCmdRouting, "command %u (code %d) to %s, handled in %s's map", nID, nCode,
               diagnosticClassName(), foundIn->lpszClassName);
    // TRUE means that an entry was found and dispatched; what the handler itself returned is not
    // passed on.
    AfxDispatchEntry(this, *entry, nID, 0, 0);
    return TRUE;
}
