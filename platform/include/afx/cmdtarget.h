// CCmdTarget and message maps. A class's map is a table of entries (a
// message, or WM_COMMAND with a notification code and a range of control
// ids, and the handler); a message is looked for in the class's own map, then
// in its base class's, up to CCmdTarget.
#pragma once
#include <afx/object.h>
#include <win/messages.h>
#include <win/window.h>

class CCmdTarget;

// Calls the handler on the target with the message's arguments.
using AFX_PMSG_THUNK = LRESULT (*)(CCmdTarget* pTarget, UINT nMsg, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;    // WM_COMMAND's notification code
  UINT nID;      // WM_COMMAND's first control id
  UINT nLastID;  // and its last
  AFX_PMSG_THUNK pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;

  // Runs the WM_COMMAND handler for the id and code; FALSE when none.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

  // The first entry for the message (and for WM_COMMAND, the code and id)
  // along the base chain, null when none.
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode, UINT nID);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                     \
 protected:                                       \
  static const AFX_MSGMAP* GetThisMessageMap();   \
  const AFX_MSGMAP* GetMessageMap() const override;

// The map's handlers are given as &Class::Member.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                  \
    using ThisClass [[maybe_unused]] = theClass;                                     \
    using TheBaseClass = baseClass;                                                  \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                               \
  {0, 0, 0, 0, nullptr}                                                                 \
  }                                                                                     \
  ;                                                                                     \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                   \
  }

// The body of a handler's thunk: pThis is the target as the map's class.
#define TV_AFX_THUNK(...)                                                              \
  [](CCmdTarget* pTarget, UINT nMsg, WPARAM wParam, LPARAM lParam) -> LRESULT {       \
    (void)nMsg;                                                                        \
    (void)wParam;                                                                      \
    (void)lParam;                                                                      \
    ThisClass* pThis = static_cast<ThisClass*>(pTarget);                               \
    (void)pThis;                                                                       \
    __VA_ARGS__                                                                        \
  }

// LRESULT Member(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) \
  {message, 0, 0, 0, TV_AFX_THUNK(return (pThis->*(memberFxn))(wParam, lParam);)},
// void Member(WPARAM, LPARAM), for a thread message (no window)
#define ON_THREAD_MESSAGE(message, memberFxn) \
  {message, 0, 0, 0, TV_AFX_THUNK((pThis->*(memberFxn))(wParam, lParam); return 0;)},
// void Member() for WM_COMMAND with the code and id
#define ON_CONTROL(code, id, memberFxn)                                                     \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
   TV_AFX_THUNK((pThis->*(memberFxn))(); return 1;)},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// void Member(UINT nID) for every id from id to idLast
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                          \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast),                  \
   TV_AFX_THUNK((pThis->*(memberFxn))(static_cast<UINT>(LOWORD(wParam))); return 1;)},

// The standard window messages, each to its fixed member.
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, TV_AFX_THUNK(pThis->OnPaint(); return 0;)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, TV_AFX_THUNK(pThis->OnDestroy(); return 0;)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, TV_AFX_THUNK(pThis->OnClose(); return 0;)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, TV_AFX_THUNK(pThis->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, TV_AFX_THUNK(pThis->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, 0, TV_AFX_THUNK(return reinterpret_cast<LRESULT>(pThis->OnQueryDragIcon());)},
#define ON_WM_DEVICECHANGE()                                                                          \
  {WM_DEVICECHANGE, 0, 0, 0,                                                                          \
   TV_AFX_THUNK(return pThis->OnDeviceChange(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam));)},
