// The fake program the driver tests run: resources, client procedure, main.
#include "fake_program.h"

namespace {

// A plain text entry with no attributes. The last two fields are a submenu and its entry count,
// empty here and filled in the rows of `bar`.
#define ITEM(id, text) \
  { id, text, MIS_TEXT, 0, nullptr, 0 }
#define SEP \
  { MID_SEPARATOR, "", MIS_SEPARATOR, MIA_DISABLED, nullptr, 0 }

// The separator counts as an entry, so this array has six. `bar` repeats that number by hand, and
// adding or removing an item here means changing it there too.
const MenuItemTemplate first_menu[] = {
    ITEM(IDM_ENABLED, "~Enabled"),  ITEM(IDM_GREYED, "~Greyed"), SEP,
    ITEM(IDM_DIALOG, "~Dialog..."), ITEM(IDM_BOX, "~Box"),       ITEM(IDM_EXIT_3, "E~xit"),
};
const MenuItemTemplate second_menu[] = {
    {IDM_CHECKED, "~Checked", MIS_TEXT, MIA_CHECKED, nullptr, 0},
};
// Each row ends with a submenu and its hand-written length: 6 for `first_menu`, 1 for
// `second_menu`. MIS_SUBMENU marks the item as one that opens the attached array.
const MenuItemTemplate bar[] = {
    {IDM_FIRST, "~First", MIS_TEXT | MIS_SUBMENU, 0, first_menu, 6},
    {IDM_SECOND, "~Second", MIS_TEXT | MIS_SUBMENU, 0, second_menu, 1},
};
// The leading 1 is the resource id that `fake_main` passes to WinCreateStdWindow, and the 2 is the
// number of rows in `bar`.
const MenuTemplate menus[] = {{1, bar, 2}};

// Row order matters. WS_GROUP opens a group that runs until the next row with WS_GROUP, so A, B
// and C exclude one another, X and Y form a second set, and the check box closes that one. A radio
// button moved past such a row would change groups.
const ControlTemplate controls[] = {
    {CTL_STATIC, ID_STATIC, "Label", 4, 150, 80, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_RADIO_A, "A", 4, 130, 40, 10, WS_VISIBLE | WS_GROUP | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_RADIO_B, "B", 4, 120, 40, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_RADIO_C, "C", 4, 110, 40, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_RADIO_X, "X", 60, 130, 40, 10, WS_VISIBLE | WS_GROUP | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_RADIO_Y, "Y", 60, 120, 40, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_CHECK, "Check", 4, 100, 60, 10, WS_VISIBLE | WS_GROUP | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_ENTRY, "", 4, 88, 60, 8, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 8},
    {CTL_LISTBOX, ID_MULTI, "", 4, 50, 60, 36, WS_VISIBLE | WS_TABSTOP | LS_MULTIPLESEL, 0, 0, 0, 0, 0},
    {CTL_LISTBOX, ID_SINGLE, "", 70, 50, 60, 36, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_SLIDER, ID_SLIDER, "", 4, 30, 120, 16, WS_VISIBLE | WS_TABSTOP, 11, 0, 0, 0, 0},
    {CTL_SLIDER, ID_READONLY_SLIDER, "", 4, 14, 120, 16, WS_VISIBLE | SLS_READONLY | SLS_PRIMARYSCALE2, 101, 0,
     101, 0, 0},
    {CTL_PUSHBUTTON, DID_OK, "OK", 4, 2, 30, 10, WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFAULT, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 40, 2, 30, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, ID_OTHER, "Other", 80, 2, 30, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_ENTRY2, "", 70, 88, 60, 8, WS_VISIBLE, 0, 0, 0, 0, 8},
    {CTL_SLIDER, ID_SNAP_SLIDER, "", 4, 140, 120, 8, WS_VISIBLE | SLS_SNAPTOINCREMENT, 11, 0, 0, 0, 0},
};
// The control count is computed from the array, so rows can be added to `controls` without
// touching this table.
const DialogTemplate dialogs[] = {
    {DLG_TEST, "Test Dialog", 20, 20, 140, 160, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, controls,
     static_cast<int>(sizeof controls / sizeof controls[0])},
};
const ResourceTable resources = {menus, 1, dialogs, 1};

// Takes the log's lock itself, and the mutex is not recursive, so a caller must not already hold
// it. The lock is gone on return, before the window procedures send messages or open a dialog.
// Both parameters are flattened to numbers, so a logged pointer is only a value and not something
// to follow later.
void record(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> lock(fake().mu);
  fake().log.push_back({hwnd, msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
}

MRESULT client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    // Paints are counted but not logged. The begin and end pair validates the window; without it
    // WM_PAINT would keep coming back. The count goes up after WinEndPaint, so a test that sees it
    // change knows the fill is finished.
    case WM_PAINT: {
      RECTL r;
      HPS ps = WinBeginPaint(hwnd, NULLHANDLE, &r);
      WinFillRect(ps, &r, CLR_RED);
      WinEndPaint(ps);
      ++fake().paints;
      return MRFROMLONG(0);
    }
    case WM_INITMENU: {
      record(hwnd, msg, mp1, mp2);
      HWND menu = HWNDFROMMP(mp2);
      // Worked out again each time a menu opens, so a test can flip `grey_item` while the program
      // runs.
      USHORT attr = fake().grey_item ? MIA_DISABLED : 0;
      // The second parameter is a mask and a value. The mask limits the change to MIA_DISABLED:
      // with `grey_item` set the value is MIA_DISABLED and the item greys, otherwise it is 0 and
      // the item is enabled again. TRUE makes the search for the id go into submenus.
      WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(IDM_GREYED, TRUE), MPFROM2SHORT(MIA_DISABLED, attr));
      break;
    }
    case WM_COMMAND:
      // Logged before the command is carried out, because the dialog and the message box block
      // here until they are closed.
      record(hwnd, msg, mp1, mp2);
      switch (SHORT1FROMMP(mp1)) {
        case IDM_DIALOG:
          // The flag is cleared before the dialog opens and set only after the result is stored,
          // so a test that sees it turn true again can read the result of this run. The message
          // box below uses the same order.
          fake().dialog_done = false;
          fake().dialog_result = WinDlgBox(HWND_DESKTOP, hwnd, TESTDLGPROC, NULLHANDLE, DLG_TEST, nullptr);
          fake().dialog_done = true;
          break;
        case IDM_BOX:
          fake().box_done = false;
          fake().box_result =
              WinMessageBox(HWND_DESKTOP, hwnd, "Delete it?", "Fake", 0, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
          fake().box_done = true;
          break;
        // DosExit does not return, so no break is needed. The code 3 differs from the 1 and 7 that
        // `fake_main` returns.
        case IDM_EXIT_3: DosExit(EXIT_PROCESS, 3);
        default: break;
      }
      return MRFROMLONG(0);
    case WM_MENUEND:
    case WM_SIZE:
    case WM_TIMER:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON1CLICK:
    case WM_BUTTON2CLICK:
    case WM_MOUSEMOVE:
    case WM_HSCROLL:
    case WM_VSCROLL:
    // Leaves by break and not by return, so these messages are logged and still get their default
    // handling. For WM_CLOSE that default posts the WM_QUIT that ends the loop in `fake_main`.
    case WM_CLOSE: record(hwnd, msg, mp1, mp2); break;
    case WM_MINMAXFRAME: {
      // The first parameter points to the sender's structure, so the log keeps its `fl` flags
      // instead of the address. A null pointer is logged as 0.
      const SWP* swp = static_cast<const SWP*>(PVOIDFROMMP(mp1));
      record(hwnd, msg, MPFROMLONG(swp ? swp->fl : 0), mp2);
      break;
    }
    default: break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

FakeState& fake() {
  // Built on the first call, which C++ makes thread-safe, and then shared by the program's thread
  // and the test's.
  static FakeState s;
  return s;
}

// Returns a copy, so a test can examine the entries without the lock while the program goes on
// logging.
std::vector<LogEntry> log_of(ULONG msg) {
  std::lock_guard<std::mutex> lock(fake().mu);
  std::vector<LogEntry> out;
  for (const LogEntry& e : fake().log)
    if (e.msg == msg) out.push_back(e);
  return out;
}

std::vector<ULONG> log_msgs() {
  std::lock_guard<std::mutex> lock(fake().mu);
  std::vector<ULONG> out;
  for (const LogEntry& e : fake().log) out.push_back(e.msg);
  return out;
}

// Empties the log only; the paint count, flags and results keep their values.
void clear_log() {
  std::lock_guard<std::mutex> lock(fake().mu);
  fake().log.clear();
}

MRESULT TESTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      record(dlg, msg, mp1, mp2);
      // Sorted insertion leaves the list as apple, fig, pear, while LIT_END below keeps one, two,
      // three in the order given.
      for (const char* t : {"pear", "apple", "fig"})
        WinSendDlgItemMsg(dlg, ID_MULTI, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(t));
      for (const char* t : {"one", "two", "three"})
        WinSendDlgItemMsg(dlg, ID_SINGLE, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
      (void)WinCheckButton(dlg, ID_RADIO_A, 1);
      (void)WinCheckButton(dlg, ID_RADIO_X, 1);
      return MRFROMLONG(0);
    case WM_CONTROL: record(dlg, msg, mp1, mp2); return MRFROMLONG(0);
    case WM_COMMAND:
      record(dlg, msg, mp1, mp2);
      // Returning here keeps the message from WinDefDlgProc, which would dismiss the dialog with
      // the button's id as its result. OK and Cancel take that path.
      if (SHORT1FROMMP(mp1) == ID_OTHER) return MRFROMLONG(0);  // stays open
      break;
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

int fake_main(int, char**) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 64);
  // The menu resource and the window class must both be registered before WinCreateStdWindow,
  // which looks them up by id and by name.
  WinRegisterResources(&resources);
  WinRegisterClass(hab, "FakeClient", client_proc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_VERTSCROLL |
                FCF_HORZSCROLL | FCF_SHELLPOSITION | FCF_TASKLIST;
  HWND client = NULLHANDLE;
  HWND frame =
      WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "FakeClient", "Fake", 0, NULLHANDLE, 1, &client);
  if (!frame) return 1;
  // Set only once creation is complete. Messages sent during creation reach `client_proc` earlier,
  // which is why it works from its own `hwnd` argument.
  fake().client = client;
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
  // Taken down in reverse order of creation: window, queue, then anchor block.
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 7;
}
