// CCmdTarget: the base of every framework class that has a message map, and
// the routing of commands through it.
#pragma once

#include "platform/framework/message_map.h"
#include "platform/framework/object.h"
#include "platform/user/types.h"

class CCmdTarget : public CObject {
  public:
    CCmdTarget();
    ~CCmdTarget() override;

    // Routes a command (WM_COMMAND's control ID and notification code)
    // through this object's message map and its bases'. TRUE when a handler
    // ran. Classes that pass commands on to other targets override it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    // The name of the most derived class that declares a message map, for
    // diagnostics (trace lines, the leak report).
    const char* diagnosticClassName() const;

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
