// The windowing, graphics and control-program services the program calls,
// with the names and values the program is written against. Toolkit-free.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- types
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef uint32_t BOOL;
typedef void* PVOID;
typedef const char* PCSZ;
typedef char* PSZ;
typedef ULONG APIRET;
typedef LONG COLOR;

typedef uintptr_t LHANDLE;
typedef LHANDLE HWND;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HPS;
typedef LHANDLE HDC;
typedef LHANDLE HBITMAP;
typedef LHANDLE HPOINTER;
typedef LHANDLE HPAL;
typedef LHANDLE HEV;
typedef LHANDLE HMODULE;
typedef LHANDLE HWND_HELP;
typedef ULONG TID;

typedef void* MPARAM;
typedef void* MRESULT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define NULLHANDLE ((LHANDLE)0)

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(h))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define PVOIDFROMMP(mp) ((void*)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((uintptr_t)(mp)) >> 16))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROMP(p) ((MRESULT)(p))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))

typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

struct POINTL {
  LONG x, y;
};
struct RECTL {
  LONG xLeft, yBottom, xRight, yTop;
};
struct SIZEL {
  LONG cx, cy;
};

struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
};

struct SWP {
  ULONG fl;
  LONG cy, cx, y, x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1, ulReserved2;
};

#pragma pack(push, 1)
struct RGB2 {
  BYTE bBlue, bGreen, bRed, fcOptions;
};
struct RGB {
  BYTE bBlue, bGreen, bRed;
};
struct BITMAPINFOHEADER2 {
  ULONG cbFix;
  ULONG cx;
  ULONG cy;
  USHORT cPlanes;
  USHORT cBitCount;
  ULONG ulCompression;
  ULONG cbImage;
  ULONG cxResolution;
  ULONG cyResolution;
  ULONG cclrUsed;
  ULONG cclrImportant;
  USHORT usUnits;
  USHORT usReserved;
  USHORT usRecording;
  USHORT usRendering;
  ULONG cSize1;
  ULONG cSize2;
  ULONG ulColorEncoding;
  ULONG ulIdentifier;
};
struct BITMAPINFO2 {
  BITMAPINFOHEADER2 hdr;
  RGB2 argbColor[256];
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER2) == 64, "header is 64 bytes");
static_assert(sizeof(BITMAPINFO2) == 1088, "info block is 1,088 bytes");

// ---------------------------------------------------------------- special windows
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

// ---------------------------------------------------------------- messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_INITMENU 0x0033
#define WM_MENUSELECT 0x0034
#define WM_MENUEND 0x0035
#define WM_INITDLG 0x003B
#define WM_UPDATEFRAME 0x0042
#define WM_MINMAXFRAME 0x0046
#define WM_MOUSEMOVE 0x0070
#define WM_MOUSEFIRST 0x0070  // the range of the mouse messages, for filters
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_MOUSELAST 0x0079
#define WM_CHAR 0x007A
// WM_CHAR: mp1 low 16 bits the KC_ flags; mp2 low the character, high the VK_ key.
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
// Files dropped on a window by the user: mp1 = the drop's number for
// DrgQueryDropCount and DrgQueryDropPath.
#define DM_DROPFILES 0x03F0
#define WM_REALIZEPALETTE 0x0210
#define WM_BUTTON1CLICK 0x0413
#define WM_BUTTON2CLICK 0x0416
#define WM_USER 0x1000

// menu messages
#define MM_SETITEMATTR 0x0192
#define MM_QUERYITEMATTR 0x0193
#define MM_QUERYITEMCOUNT 0x0184
#define MM_ITEMIDFROMPOSITION 0x0190
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIT_ERROR ((USHORT)-1)

// button messages and notifications
#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126
#define BN_CLICKED 1

// entry fields
#define EM_QUERYCHANGED 0x0140
#define EM_SETTEXTLIMIT 0x0143
#define EN_CHANGE 0x0004
#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002

// list boxes
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_DELETEALL 0x016E
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_FIRST (-1)
#define LIT_NONE (-1)
#define LIT_SORTDESCENDING (-3)
#define LIT_ERROR (-3)
#define LIT_MEMERROR (-2)
#define LN_SELECT 1
#define LN_ENTER 5
// drop-down lists: any selection change, and a selection the user confirmed
#define CBN_LBSELECT 4
#define CBN_ENTER 7

// scroll bars
#define SBM_SETSCROLLBAR 0x01A0
#define SBM_SETPOS 0x01A1
#define SBM_QUERYPOS 0x01A2
#define SBM_QUERYRANGE 0x01A3
#define SBM_SETTHUMBSIZE 0x01A6
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_LINELEFT 1
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_PAGELEFT 3
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

// sliders
#define SLM_ADDDETENT 0x0369
#define SLM_QUERYDETENTPOS 0x036A
#define SLM_QUERYSCALETEXT 0x036B
#define SLM_QUERYSLIDERINFO 0x036C
#define SLM_QUERYTICKPOS 0x036D
#define SLM_QUERYTICKSIZE 0x036E
#define SLM_REMOVEDETENT 0x036F
#define SLM_SETSCALETEXT 0x0370
#define SLM_SETSLIDERINFO 0x0371
#define SLM_SETTICKSIZE 0x0372
#define SLN_CHANGE 1
#define SLN_SLIDERTRACK 2
#define SMA_SHAFTDIMENSIONS 0x0000
#define SMA_SHAFTPOSITION 0x0001
#define SMA_SLIDERARMDIMENSIONS 0x0002
#define SMA_SLIDERARMPOSITION 0x0003
#define SMA_RANGEVALUE 0x0000
#define SMA_INCREMENTVALUE 0x0001
#define SMA_SETALLTICKS 0xFFFF

// window params (WM_QUERYWINDOWPARAMS)
#define WPM_TEXT 0x0008
#define WPM_CCHTEXT 0x0004
#define WPM_CTLDATA 0x0020
#define WPM_CBCTLDATA 0x0010
struct WNDPARAMS {
  ULONG fsStatus;
  ULONG cchText;
  PSZ pszText;
  ULONG cbPresParams;
  PVOID pPresParams;
  ULONG cbCtlData;
  PVOID pCtlData;
};
// slider control data: the layout the slider keeps for WPM_CTLDATA
struct SLDCDATA {
  ULONG cbSize;
  USHORT usScale1Increments;
  USHORT usScale1Spacing;
  USHORT usScale2Increments;
  USHORT usScale2Spacing;
};

// presentation parameters
#define PP_FONTNAMESIZE 1

// ---------------------------------------------------------------- commands, styles
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_OTHER 0
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008

#define WS_VISIBLE 0x80000000u
#define WS_DISABLED 0x40000000u
#define WS_CLIPCHILDREN 0x20000000u
#define WS_TABSTOP 0x00020000u
#define WS_GROUP 0x00010000u

#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_MENU 0x00000004u
#define FCF_SIZEBORDER 0x00000008u
#define FCF_MINBUTTON 0x00000010u
#define FCF_MAXBUTTON 0x00000020u
#define FCF_MINMAX (FCF_MINBUTTON | FCF_MAXBUTTON)
#define FCF_VERTSCROLL 0x00000040u
#define FCF_HORZSCROLL 0x00000080u
#define FCF_DLGBORDER 0x00000100u
#define FCF_BORDER 0x00000200u
#define FCF_SHELLPOSITION 0x00000400u
#define FCF_TASKLIST 0x00000800u
#define FCF_ICON 0x00004000u

#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

// window position flags
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

// message boxes
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040
#define MB_ERROR MB_ICONHAND
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_INFORMATION MB_ICONASTERISK
#define MB_QUERY MB_ICONQUESTION
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

// system pointers and values
#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXVSCROLL 22
#define SV_CYHSCROLL 23
#define SV_CYTITLEBAR 30
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_CYMENU 34
#define SV_CXFULLSCREEN 35
#define SV_CYFULLSCREEN 36

// queue peeking
#define PM_REMOVE 0x0001
#define PM_NOREMOVE 0x0000

// ---------------------------------------------------------------- errors
#define NO_ERROR 0
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_TIMEOUT 640
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0
#define DC_SEM_SHARED 0x01

// DosQuerySysInfo indexes
#define QSV_TOTPHYSMEM 17
#define QSV_TOTRESMEM 18
#define QSV_TOTAVAILMEM 19
#define QSV_MAXPRMEM 20

// ---------------------------------------------------------------- window manager
HAB WinInitialize(ULONG options);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG queue_size);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinRegisterClass(HAB hab, PCSZ class_name, PFNWP proc, ULONG style, ULONG window_words);
HWND WinCreateStdWindow(HWND parent, ULONG style, ULONG* frame_flags, PCSZ client_class, PCSZ title,
                        ULONG client_style, HMODULE resources, ULONG id, HWND* client_out);
HWND WinCreateWindow(HWND parent, PCSZ class_name, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                     HWND owner, HWND insert_behind, ULONG id, PVOID ctl_data, PVOID pres_params);
BOOL WinDestroyWindow(HWND hwnd);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinGetMsg(HAB hab, QMSG* qmsg, HWND filter, ULONG first, ULONG last);
BOOL WinPeekMsg(HAB hab, QMSG* qmsg, HWND filter, ULONG first, ULONG last, ULONG options);
MRESULT WinDispatchMsg(HAB hab, QMSG* qmsg);
BOOL WinWaitMsg(HAB hab, ULONG first, ULONG last);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
// Sleeps until the calling thread's queue has a message for it (sent ones are
// handled meanwhile), the event semaphore is posted, or the timeout passes.
// NO_ERROR when the semaphore is posted, ERROR_TIMEOUT otherwise.
APIRET WinWaitEventSemOrMsg(HAB hab, HEV hev, ULONG timeout_ms);

HWND WinQueryWindow(HWND hwnd, LONG cmd);
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
HWND WinWindowFromID(HWND parent, ULONG id);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
#define QWS_ID (-1)
BOOL WinSetParent(HWND hwnd, HWND parent, BOOL redraw);
BOOL WinSetOwner(HWND hwnd, HWND owner);
BOOL WinIsWindow(HAB hab, HWND hwnd);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinShowWindow(HWND hwnd, BOOL show);
BOOL WinEnableWindow(HWND hwnd, BOOL enable);
BOOL WinIsWindowEnabled(HWND hwnd);

BOOL WinSetWindowText(HWND hwnd, PCSZ text);
LONG WinQueryWindowText(HWND hwnd, LONG buffer_size, PSZ buffer);
LONG WinQueryWindowTextLength(HWND hwnd);

BOOL WinSetWindowPos(HWND hwnd, HWND insert_behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, SWP* swp);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect);
BOOL WinMapWindowPoints(HWND from, HWND to, POINTL* points, LONG count);
BOOL WinQueryTaskSizePos(HAB hab, ULONG reserved, SWP* swp);
BOOL WinCalcFrameRect(HWND frame, RECTL* rect, BOOL client);

BOOL WinInvalidateRect(HWND hwnd, const RECTL* rect, BOOL include_children);
BOOL WinUpdateWindow(HWND hwnd);
HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* update_rect);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
BOOL WinFillRect(HPS hps, const RECTL* rect, LONG color);

HWND WinQueryFocus(HWND desktop);
BOOL WinSetFocus(HWND desktop, HWND hwnd);
HWND WinQueryActiveWindow(HWND desktop);

LONG WinQuerySysValue(HWND desktop, LONG index);
HPOINTER WinQuerySysPointer(HWND desktop, LONG id, BOOL copy);
BOOL WinSetPointer(HWND desktop, HPOINTER pointer);
HPOINTER WinQueryPointer(HWND desktop);
BOOL WinQueryPointerPos(HWND desktop, POINTL* pt);
BOOL WinSetCapture(HWND desktop, HWND hwnd);  // mouse input goes to hwnd (0 releases) even outside it
HWND WinQueryCapture(HWND desktop);

ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG id, ULONG timeout_ms);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG id);
ULONG WinGetCurrentTime(HAB hab);

// dialogs and controls
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP proc, HMODULE resources, ULONG id, PVOID create_params);
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE resources, ULONG id, PVOID create_params);
ULONG WinProcessDlg(HWND dlg);
BOOL WinDismissDlg(HWND dlg, ULONG result);
BOOL WinGetDlgMsg(HWND dlg, QMSG* qmsg);
MRESULT WinDefDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND dlg, ULONG id, PCSZ text);
ULONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG buffer_size, PSZ buffer);
BOOL WinSetDlgItemShort(HWND dlg, ULONG id, USHORT value, BOOL is_signed);
BOOL WinQueryDlgItemShort(HWND dlg, ULONG id, SHORT* result, BOOL is_signed);
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG size, PVOID value);
#define WinCheckButton(hwndDlg, usId, usChkstate) \
  ((USHORT)LONGFROMMR(WinSendDlgItemMsg(hwndDlg, usId, BM_SETCHECK, MPFROMSHORT(usChkstate), (MPARAM)0)))
#define WinQueryButtonCheckstate(hwndDlg, usId) \
  ((USHORT)LONGFROMMR(WinSendDlgItemMsg(hwndDlg, usId, BM_QUERYCHECK, (MPARAM)0, (MPARAM)0)))

ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ title, ULONG window_id, ULONG style);

// Dropped files (DM_DROPFILES): how many paths a drop holds (0 once it is
// forgotten), and one of them copied into buffer (its length, 0 when there is
// no such path or it does not fit). A path is the file's name as bytes.
ULONG DrgQueryDropCount(ULONG drop);
ULONG DrgQueryDropPath(ULONG drop, ULONG index, ULONG buffer_size, PSZ buffer);

// clipboard
#define CF_BITMAP 2
#define CFI_HANDLE 0x0200
BOOL WinOpenClipbrd(HAB hab);
BOOL WinCloseClipbrd(HAB hab);
BOOL WinEmptyClipbrd(HAB hab);
BOOL WinSetClipbrdData(HAB hab, ULONG data, ULONG format, ULONG format_info);
ULONG WinQueryClipbrdData(HAB hab, ULONG format);
BOOL WinQueryClipbrdFmtInfo(HAB hab, ULONG format, ULONG* format_info);

// ---------------------------------------------------------------- help manager
// A help instance reads a help library (our plain-text format, see
// help_library.h) and a help table resource that maps menu items of a window
// to panels; it shows panels in its help window.
#define MAKELONG(l, h) ((ULONG)(((ULONG)(USHORT)(l)) | (((ULONG)(USHORT)(h)) << 16)))
typedef const void* PHELPTABLE;  // MAKELONG(resource id, 0xFFFF) names a help table resource
struct HELPINIT {
  ULONG cb;            // sizeof(HELPINIT)
  ULONG ulReturnCode;  // set by WinCreateHelpInstance: 0, or the HMERR_ code of a broken library
  PSZ pszTutorialName;
  PHELPTABLE phtHelpTable;
  HMODULE hmodHelpTableModule;
  HMODULE hmodAccelActionBarModule;
  ULONG idAccelTable;
  ULONG idActionBar;
  PSZ pszHelpWindowTitle;
  ULONG fShowPanelId;
  PSZ pszHelpLibraryName;
};
#define HM_DISMISS_WINDOW 0x0221
#define HM_DISPLAY_HELP 0x0222       // mp1 panel id (0: how to use help), mp2 HM_RESOURCEID
#define HM_SET_ACTIVE_WINDOW 0x0224  // mp1 active window, mp2 the window help is relative to
#define HM_HELP_CONTENTS 0x0227
#define HM_ERROR 0x022E  // to the application window: mp1 the HMERR_ code
#define HM_RESOURCEID 0
#define HM_PANELNAME 1
#define HMERR_HELPTABLE_UNDEFINED 0x1009
#define HMERR_HELPITEM_NOT_FOUND 0x100B
#define HMERR_OPEN_LIB_FILE 0x2003
#define HMERR_READ_LIB_FILE 0x2004
#define HMERR_INVALID_LIB_FILE 0x2006
#define HMERR_NO_MEMORY 0x2007
#define HMERR_PANEL_NOT_FOUND 0x2010
// None when the library cannot be opened or read; an instance whose record
// reports a non-zero ulReturnCode when its text or help table is broken.
HWND_HELP WinCreateHelpInstance(HAB hab, HELPINIT* init);
BOOL WinAssociateHelpInstance(HWND_HELP help, HWND frame);  // frame 0 ends its associations
BOOL WinDestroyHelpInstance(HWND_HELP help);

// ---------------------------------------------------------------- control program
APIRET DosCreateEventSem(PCSZ name, HEV* hev, ULONG attributes, BOOL initially_posted);
APIRET DosCloseEventSem(HEV hev);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, ULONG* post_count);
APIRET DosWaitEventSem(HEV hev, ULONG timeout_ms);
APIRET DosQueryEventSem(HEV hev, ULONG* post_count);
APIRET DosQuerySysInfo(ULONG first, ULONG last, PVOID buffer, ULONG buffer_size);
// Bytes of memory the system can give this process now (64-bit, cached for
// half a second); DosQuerySysInfo's 32-bit answers come from it.
uint64_t query_available_memory();
APIRET DosSleep(ULONG ms);

// File services: current drive and directory, file search. On Linux there is
// one drive (number 1, the root /); its current directory is the process's.
typedef ULONG HDIR;
#define HDIR_SYSTEM ((HDIR)1)
#define HDIR_CREATE ((HDIR)-1)
#define FIL_STANDARD 1
#define CCHMAXPATH 260
#define CCHMAXPATHCOMP 256
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020
#define MUST_HAVE_READONLY (FILE_READONLY << 8)
#define MUST_HAVE_HIDDEN (FILE_HIDDEN << 8)
#define MUST_HAVE_SYSTEM (FILE_SYSTEM << 8)
#define MUST_HAVE_DIRECTORY (FILE_DIRECTORY << 8)
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_DRIVE 15
#define ERROR_NO_MORE_FILES 18
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_LEVEL 124
struct FILEFINDBUF3 {
  ULONG oNextEntryOffset;  // 0: one entry per buffer
  ULONG fdateLastWrite;    // seconds since the epoch (not the FAT date layout)
  ULONG cbFile;            // size, clamped to 32 bits
  ULONG cbFileAlloc;
  ULONG attrFile;  // FILE_ bits: directory, hidden (a name starting with '.'), read-only
  UCHAR cchName;
  CHAR achName[CCHMAXPATHCOMP];
};
APIRET DosQueryCurrentDisk(ULONG* disk, ULONG* logical_drive_map);
APIRET DosSetDefaultDisk(ULONG disk);
// The current directory of a drive (0 = the default) without the leading '/'.
APIRET DosQueryCurrentDir(ULONG disk, PSZ buffer, ULONG* length);
APIRET DosSetCurrentDir(PCSZ dir);
// search_path: a directory part and a pattern of '*' and '?' ("*.*" matches every
// name), matched ignoring case. Normal files always match; hidden, system and
// directory entries only when their bit is in the low byte of attributes;
// bits of the high byte must be present. One entry per call (*count 1).
APIRET DosFindFirst(PCSZ search_path, HDIR* hdir, ULONG attributes, PVOID buffer, ULONG length, ULONG* count,
                    ULONG level);
APIRET DosFindNext(HDIR hdir, PVOID buffer, ULONG length, ULONG* count);
APIRET DosFindClose(HDIR hdir);

// Thread start with a requested stack size (a minimum) and one pointer argument.
// Returns the thread id, or -1 when the thread could not start.
typedef void (*THREAD_ENTRY)(void*);
int begin_thread(THREAD_ENTRY entry, ULONG stack_size, void* argument);

// Ends the program with the given status from its window thread: with a screen
// the process exits; headless the driver sees the status as the program's exit.
[[noreturn]] void DosExit(ULONG action, ULONG result);
#define EXIT_PROCESS 1
#define EXIT_THREAD 0
