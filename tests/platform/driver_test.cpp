// The fake program under the driver: the standard frame, menus, dialogs and
// their controls, message boxes, minimise/restore, painting and exit.
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "fake_program.h"

namespace {

// Starts the fake program before each test and ends it afterwards. The program runs on its own
// thread and is driven through the drv_ calls, while the tests read what it received from the
// shared log and its state from fake(). One process can start only one program, as
// ASecondProgramStartInOneProcessIsRefused checks, so these tests have to run in a process each.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log and the grey flag are shared state, so they are reset before the program starts and
    // can read or write them.
    clear_log();
    fake().grey_item = false;
    start_fake();
  }
  void TearDown() override {
    // Tests that end the program themselves may leave no frame to close. Otherwise the wait gives
    // the program's thread time to finish before the test process goes on.
    if (drv_frame()) {
      drv_close_window(drv_frame());
      drv_wait_exit(WAIT);
    }
  }
  HWND frame_child(ULONG id) { return WinWindowFromID(drv_frame(), id); }
  HWND open_dialog() {
    // The menu command returns although the dialog it opens is still running, so the window has to
    // be waited for. Callers check the handle, which is null when the dialog did not appear in
    // time.
    EXPECT_TRUE(drv_menu_command(IDM_DIALOG));
    return drv_wait_dialog(DLG_TEST, WAIT);
  }
};

TEST_F(Driver, FrameTitleChildrenAndClientSize) {
  EXPECT_EQ(drv_frame_title(), "Fake");
  ASSERT_TRUE(WinSetWindowText(drv_frame(), "Renamed"));
  EXPECT_EQ(drv_frame_title(), "Renamed");
  char buf[16];
  // The result is the length without the terminating zero: 7 for "Renamed". A buffer of 4
  // therefore holds 3 characters.
  EXPECT_EQ(WinQueryWindowText(drv_frame(), sizeof buf, buf), 7);
  EXPECT_STREQ(buf, "Renamed");
  EXPECT_EQ(WinQueryWindowText(drv_frame(), 4, buf), 3) << "truncated to the buffer";
  EXPECT_STREQ(buf, "Ren");

  for (ULONG id : std::initializer_list<ULONG>{FID_TITLEBAR, FID_MENU, FID_VERTSCROLL, FID_HORZSCROLL, FID_CLIENT})
    EXPECT_NE(frame_child(id), NULLHANDLE) << id;
  EXPECT_EQ(frame_child(FID_CLIENT), drv_client());
  EXPECT_EQ(WinQueryWindow(drv_client(), QW_PARENT), drv_frame());

  // Shell position, and the client is the frame less its decoration.
  SWP task, swp;
  // Queries the default size the shell would give a new window, and the frame is expected to have
  // taken it.
  WinQueryTaskSizePos(0, 0, &task);
  ASSERT_TRUE(WinQueryWindowPos(drv_frame(), &swp));
  EXPECT_EQ(swp.cx, task.cx);
  EXPECT_EQ(swp.cy, task.cy);
  const LONG b = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  const LONG vs = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL), hs = WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
  const LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR),
             menu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  SIZEL c = drv_client_size();
  // Across, the frame loses two borders and the vertical scroll bar. Down, it loses two borders,
  // the title bar, the menu and the horizontal scroll bar.
  EXPECT_EQ(c.cx, swp.cx - 2 * b - vs);
  EXPECT_EQ(c.cy, swp.cy - 2 * b - title - menu - hs);
  RECTL r = {0, 0, swp.cx, swp.cy};
  // TRUE turns a frame rectangle into its client rectangle and FALSE goes the other way. The same
  // rectangle is passed through both, so the second call has to bring back the frame's width.
  ASSERT_TRUE(WinCalcFrameRect(drv_frame(), &r, TRUE));
  EXPECT_EQ(r.xRight - r.xLeft, c.cx);
  EXPECT_EQ(r.yTop - r.yBottom, c.cy);
  ASSERT_TRUE(WinCalcFrameRect(drv_frame(), &r, FALSE));
  EXPECT_EQ(r.xRight - r.xLeft, swp.cx);

  // Client points map to the screen through the frame's origin.
  POINTL pt = {0, 0};
  ASSERT_TRUE(WinMapWindowPoints(drv_client(), HWND_DESKTOP, &pt, 1));
  // The origin is at the bottom left with y going up. The client's corner is thus one border to
  // the right, and one border plus the horizontal scroll bar above the frame's corner.
  EXPECT_EQ(pt.x, swp.x + b);
  EXPECT_EQ(pt.y, swp.y + b + hs);
}

TEST_F(Driver, DetachedScrollBarsGrowTheClientAndReattachingShrinksIt) {
  SIZEL before = drv_client_size();
  HWND v = frame_child(FID_VERTSCROLL), h = frame_child(FID_HORZSCROLL);
  // A bar moved under the object window leaves the frame but stays alive, so its handle can be
  // used to put it back later.
  ASSERT_TRUE(WinSetParent(v, HWND_OBJECT, FALSE));
  ASSERT_TRUE(WinSetParent(h, HWND_OBJECT, FALSE));
  EXPECT_EQ(frame_child(FID_VERTSCROLL), NULLHANDLE);
  // Changing the parent does not lay out the frame by itself here; WM_UPDATEFRAME makes it place
  // its remaining controls and resize the client.
  WinSendMsg(drv_frame(), WM_UPDATEFRAME, MPVOID, MPVOID);
  SIZEL detached = drv_client_size();
  EXPECT_EQ(detached.cx, before.cx + WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL));
  EXPECT_EQ(detached.cy, before.cy + WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL));
  // Lets the program finish its pending messages, so that the WM_SIZE is in the log before it is
  // read.
  ASSERT_TRUE(drv_wait_idle(WAIT));
  auto sizes = log_of(WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  // WM_SIZE packs each size into one parameter, width in the low 16 bits and height in the high 16
  // bits.
  EXPECT_EQ(sizes.back().mp1, LONGFROMMP(MPFROM2SHORT(before.cx, before.cy))) << "old size";
  EXPECT_EQ(sizes.back().mp2, LONGFROMMP(MPFROM2SHORT(detached.cx, detached.cy))) << "new size";

  WinSetParent(v, drv_frame(), FALSE);
  WinSetParent(h, drv_frame(), FALSE);
  WinSendMsg(drv_frame(), WM_UPDATEFRAME, MPVOID, MPVOID);
  EXPECT_EQ(drv_client_size().cx, before.cx);
  EXPECT_EQ(drv_client_size().cy, before.cy);
}

TEST_F(Driver, ScrollBarRangeAndPosition) {
  HWND v = frame_child(FID_VERTSCROLL);
  // The first parameter is the position and the second the range, so 50 is asked for in a range of
  // 0 to 40 and ends up as 40.
  WinSendMsg(v, SBM_SETSCROLLBAR, MPFROMSHORT(50), MPFROM2SHORT(0, 40));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(v, SBM_QUERYPOS, MPVOID, MPVOID)), 40) << "clamped to the range";
  MRESULT range = WinSendMsg(v, SBM_QUERYRANGE, MPVOID, MPVOID);
  EXPECT_EQ(SHORT1FROMMR(range), 0);
  // The range comes back in one result, first value in the low half and last value in the high
  // half.
  EXPECT_EQ(static_cast<USHORT>(LONGFROMMR(range) >> 16), 40);
  WinSendMsg(v, SBM_SETPOS, MPFROMSHORT(12), MPVOID);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(v, SBM_QUERYPOS, MPVOID, MPVOID)), 12);
  ASSERT_TRUE(drv_scroll(FID_VERTSCROLL, SB_LINEDOWN, 0));
  auto scrolls = log_of(WM_VSCROLL);
  ASSERT_EQ(scrolls.size(), 1u);
  // The scroll command is in the high half of the second parameter; the low half holds the slider
  // position.
  EXPECT_EQ(scrolls[0].mp2 >> 16, (ULONG)SB_LINEDOWN);
  // A scroll key scrolls the client as its bar would; a window that is no
  // frame's client leaves it unhandled.
  clear_log();
  // The flag says that the virtual key code counts, and that code is in the high half of the
  // second parameter.
  const MPARAM key = MPFROMSHORT(KC_VIRTUALKEY), down = MPFROM2SHORT(0, VK_DOWN);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(drv_client(), WM_CHAR, key, down)), 1u);
  scrolls = log_of(WM_VSCROLL);
  ASSERT_EQ(scrolls.size(), 2u) << "the line and its end";
  EXPECT_EQ(scrolls[0].mp2 >> 16, (ULONG)SB_LINEDOWN);
  // A key sends the line and then the end of scrolling, two messages, where the drv_scroll call
  // above produced one.
  EXPECT_EQ(scrolls[1].mp2 >> 16, (ULONG)SB_ENDSCROLL);
  clear_log();
  EXPECT_EQ(LONGFROMMR(WinSendMsg(drv_frame(), WM_CHAR, key, down)), 0u);
  EXPECT_TRUE(log_of(WM_VSCROLL).empty());
}

TEST_F(Driver, ResizeSendsOldAndNewClientSize) {
  // The size given is that of the whole frame; the client gets what the decoration leaves, which
  // is why its size is queried again.
  ASSERT_TRUE(drv_resize_frame(500, 400));
  SIZEL c = drv_client_size();
  SWP swp;
  WinQueryWindowPos(drv_frame(), &swp);
  EXPECT_EQ(swp.cx, 500);
  EXPECT_EQ(swp.cy, 400);
  auto sizes = log_of(WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().mp2, LONGFROMMP(MPFROM2SHORT(c.cx, c.cy)));
  // The surface follows the window and the client repaints it.
  EXPECT_EQ(drv_client_pixel(c.cx - 1, c.cy - 1), 0xFF0000u);
  EXPECT_EQ(drv_client_pixel(c.cx, 0), 0u) << "outside the surface";
}

TEST_F(Driver, MenuBarDropDownsAndAttributes) {
  using Items = std::vector<std::pair<USHORT, std::string>>;
  EXPECT_EQ(drv_menu_bar(), (Items{{IDM_FIRST, "~First"}, {IDM_SECOND, "~Second"}}));
  // A separator is listed with the id 0xFFFF and no text, so that positions still match the
  // drop-down.
  EXPECT_EQ(drv_submenu(IDM_FIRST), (Items{{IDM_ENABLED, "~Enabled"},
                                           {IDM_GREYED, "~Greyed"},
                                           {0xFFFF, ""},
                                           {IDM_DIALOG, "~Dialog..."},
                                           {IDM_BOX, "~Box"},
                                           {IDM_EXIT_3, "E~xit"}}));
  EXPECT_EQ(drv_submenu(1), (Items{{IDM_CHECKED, "~Checked"}})) << "by index";
  HWND menu = frame_child(FID_MENU);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, MPVOID, MPVOID)), 2);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), MPVOID)), IDM_SECOND);
  // Positions count from 0, so with two items 1 is the last valid one and 5 gives the error value.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(5), MPVOID)), MIT_ERROR);
  // Without the include-submenus flag a drop-down item is not found.
  EXPECT_EQ(
      LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(IDM_CHECKED, FALSE), MPFROMSHORT(MIA_CHECKED))),
      0u);
  EXPECT_EQ(drv_menu_item_attr(IDM_CHECKED) & MIA_CHECKED, (ULONG)MIA_CHECKED);
  // The second parameter holds a mask and the new bits. Only the checked bit is in the mask, and a
  // value of 0 clears it.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(IDM_CHECKED, TRUE), MPFROM2SHORT(MIA_CHECKED, 0));
  EXPECT_EQ(drv_menu_item_attr(IDM_CHECKED), 0u);
}

TEST_F(Driver, MenuCommandOpensChoosesAndCloses) {
  clear_log();
  ASSERT_TRUE(drv_menu_command(IDM_ENABLED));
  auto msgs = log_msgs();
  std::vector<ULONG> menu_msgs;
  // Keeps just the three menu messages, in the order they came, so that unrelated messages such as
  // painting do not upset the comparison.
  std::copy_if(msgs.begin(), msgs.end(), std::back_inserter(menu_msgs),
               [](ULONG m) { return m == WM_INITMENU || m == WM_MENUEND || m == WM_COMMAND; });
  // The menu has closed before the command arrives, so a handler that opens a dialog does so with
  // no menu on the screen.
  EXPECT_EQ(menu_msgs, (std::vector<ULONG>{WM_INITMENU, WM_MENUEND, WM_COMMAND}));
  auto init = log_of(WM_INITMENU);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].mp1, (ULONG)IDM_FIRST) << "the drop-down's id";
  EXPECT_EQ(init[0].mp2, (ULONG)frame_child(FID_MENU));
  auto cmd = log_of(WM_COMMAND);
  ASSERT_EQ(cmd.size(), 1u);
  EXPECT_EQ(cmd[0].mp1, (ULONG)IDM_ENABLED);
  EXPECT_EQ(cmd[0].mp2, LONGFROMMP(MPFROM2SHORT(CMDSRC_MENU, FALSE)));

  // Greyed by the program's WM_INITMENU: cannot be chosen, but the menu opened and closed.
  fake().grey_item = true;
  clear_log();
  EXPECT_FALSE(drv_menu_command(IDM_GREYED));
  EXPECT_TRUE(log_of(WM_COMMAND).empty());
  EXPECT_EQ(log_of(WM_INITMENU).size(), 1u);
  EXPECT_EQ(log_of(WM_MENUEND).size(), 1u);
  // The attribute set on opening stays on the item after the menu has closed.
  EXPECT_EQ(drv_menu_item_attr(IDM_GREYED) & MIA_DISABLED, (ULONG)MIA_DISABLED);
  fake().grey_item = false;
  // Opening the menu again runs WM_INITMENU again, and with the flag off the item can be chosen.
  EXPECT_TRUE(drv_menu_command(IDM_GREYED));
  EXPECT_FALSE(drv_menu_command(0x7777)) << "unknown id";
  EXPECT_FALSE(drv_menu_command(IDM_FIRST)) << "a drop-down is not a command";
}

TEST_F(Driver, MinimiseAndRestoreTellTheClientAndRepaint) {
  clear_log();
  ASSERT_TRUE(drv_minimize_frame());
  EXPECT_TRUE(drv_is_minimized(drv_frame()));
  auto mm = log_of(WM_MINMAXFRAME);
  ASSERT_EQ(mm.size(), 1u);
  // The parameter is tested with a mask because it may carry other position flags besides the one
  // of interest.
  EXPECT_TRUE(mm[0].mp1 & SWP_MINIMIZE);
  // The count is taken before restoring, so the later comparison sees only paints that came after
  // it.
  int paints = fake().paints;
  ASSERT_TRUE(drv_restore_frame());
  EXPECT_FALSE(drv_is_minimized(drv_frame()));
  mm = log_of(WM_MINMAXFRAME);
  // The log was not cleared in between: entry 0 is still the minimise and entry 1 the restore.
  ASSERT_EQ(mm.size(), 2u);
  EXPECT_TRUE(mm[1].mp1 & SWP_RESTORE);
  EXPECT_GT(fake().paints, paints) << "restoring repaints the client";
}

TEST_F(Driver, ClicksAndDragsArriveAsPostedMouseMessages) {
  clear_log();
  ASSERT_TRUE(drv_click(10, 20, 1));
  auto msgs = log_msgs();
  EXPECT_EQ(msgs, (std::vector<ULONG>{WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK}));
  // Mouse positions are packed with x in the low half and y in the high half: (10, 20) is 20 *
  // 65536 + 10 = 1310730.
  EXPECT_EQ(log_of(WM_BUTTON1CLICK)[0].mp1, LONGFROMMP(MPFROM2SHORT(10, 20)));
  clear_log();
  ASSERT_TRUE(drv_drag(0, 0, 40, 80));
  msgs = log_msgs();
  // Down, at least one move, and up. How many moves a drag makes is left open; what counts is that
  // the last one ends at the drop point.
  ASSERT_GE(msgs.size(), 3u);
  EXPECT_EQ(msgs.front(), (ULONG)WM_BUTTON1DOWN);
  EXPECT_EQ(msgs.back(), (ULONG)WM_BUTTON1UP);
  EXPECT_EQ(log_of(WM_MOUSEMOVE).back().mp1, LONGFROMMP(MPFROM2SHORT(40, 80)));
  EXPECT_EQ(drv_client_pixel(0, 0), 0xFF0000u) << "the client painted its surface";
}

TEST_F(Driver, TimersFireOnTheProgramThreadWhenTheClockMoves) {
  WinStartTimer(0, drv_client(), 3, 250);
  // The clock moves only when told to, so the limit can be tested exactly: nothing at 249 ms and
  // one tick at 250.
  drv_advance_clock(249);
  EXPECT_TRUE(log_of(WM_TIMER).empty());
  drv_advance_clock(1);
  auto timers = log_of(WM_TIMER);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].mp1, 3u);
  WinStopTimer(0, drv_client(), 3);
  // Four more periods pass after the stop, and the log must still hold the single tick from
  // before.
  drv_advance_clock(1000);
  EXPECT_EQ(log_of(WM_TIMER).size(), 1u);
}

TEST_F(Driver, CloseEndsTheLoopAndDosExitGivesItsStatus) {
  ASSERT_TRUE(drv_close_window(drv_frame()));
  EXPECT_EQ(log_of(WM_CLOSE).size(), 1u) << "the frame's Close goes to the client";
  // 7 is the status the fake program ends with when its message loop is left normally, as opposed
  // to the 3 of the exit menu item.
  EXPECT_EQ(drv_wait_exit(WAIT), 7);
}

TEST_F(Driver, DosExitOnTheWindowThreadIsTheExitStatus) {
  // The handler of this command ends the program while it runs, and the menu call must still
  // return with success.
  EXPECT_TRUE(drv_menu_command(IDM_EXIT_3));
  EXPECT_EQ(drv_wait_exit(WAIT), 3);
}

TEST_F(Driver, DosExitInsideASentMessageAnswersItsSender) {
  // The sender is left running on its own if the answer never comes, so it
  // holds nothing of this test's stack.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The handle is fetched before the thread starts and copied into it, as is the shared flag, so
  // neither refers to a local of this test.
  HWND client = drv_client();
  std::thread([answered, client] {
    // Sending waits for the receiver's answer. This handler exits instead of returning, so the
    // answer has to come from the exit itself.
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_EXIT_3), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    *answered = true;
  }).detach();
  // The exit is awaited first; the sender then gets up to two seconds more to be released.
  EXPECT_EQ(drv_wait_exit(WAIT), 3);
  EXPECT_TRUE(drv_wait_until([&] { return answered->load(); }, 2000)) << "the sender of the exiting message hangs";
}

TEST_F(Driver, ASecondProgramStartInOneProcessIsRefused) {
  // The first program is ended completely before the second start, so the refusal is not merely
  // due to one still running.
  ASSERT_TRUE(drv_close_window(drv_frame()));
  ASSERT_EQ(drv_wait_exit(WAIT), 7);
  EXPECT_FALSE(drv_start(fake_main, {"fake"}));
  EXPECT_NE(drv_start_error().find("one program per process"), std::string::npos) << drv_start_error();
}

TEST_F(Driver, ModalDialogDisablesItsOwnerAndReturnsTheDismissResult) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_TRUE(drv_dialog_open(DLG_TEST));
  EXPECT_EQ(drv_window_text(dlg), "Test Dialog");
  EXPECT_EQ(log_of(WM_INITDLG).size(), 1u);
  EXPECT_EQ(drv_focus(), WinWindowFromID(dlg, ID_RADIO_A)) << "first tab stop";
  // While the dialog is open its owner is disabled, and the driver refuses input a user could not
  // give either: the call returns false and nothing reaches the program.
  EXPECT_FALSE(drv_menu_command(IDM_ENABLED)) << "owner gets no input";
  EXPECT_FALSE(drv_click(1, 1, 1));
  EXPECT_FALSE(fake().dialog_done);

  // A push button the procedure keeps: WM_COMMAND with the id, the dialog stays.
  ASSERT_TRUE(drv_press_button(dlg, ID_OTHER));
  auto cmds = log_of(WM_COMMAND);
  ASSERT_FALSE(cmds.empty());
  // The command goes to the dialog's own procedure, not to the client window, and the source marks
  // it as a push button pressed with the pointer.
  EXPECT_EQ(cmds.back().hwnd, dlg);
  EXPECT_EQ(cmds.back().mp1, (ULONG)ID_OTHER);
  EXPECT_EQ(cmds.back().mp2, LONGFROMMP(MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)));
  EXPECT_TRUE(drv_dialog_open(DLG_TEST));

  ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  // The dialog is dismissed on the program's thread, and the flag is set there some time after the
  // press, so it has to be waited for.
  ASSERT_TRUE(drv_wait_until([] { return fake().dialog_done.load(); }, WAIT));
  EXPECT_EQ(fake().dialog_result, (ULONG)DID_OK);
  EXPECT_FALSE(drv_dialog_open(DLG_TEST));
  EXPECT_FALSE(WinIsWindow(0, dlg));
  EXPECT_TRUE(drv_menu_command(IDM_ENABLED)) << "owner enabled again";
}

TEST_F(Driver, ClosingADialogCancelsIt) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_close_window(dlg));
  ASSERT_TRUE(drv_wait_until([] { return fake().dialog_done.load(); }, WAIT));
  // Closing the window by its system command gives the same result as pressing Cancel.
  EXPECT_EQ(fake().dialog_result, (ULONG)DID_CANCEL);
}

TEST_F(Driver, AutoRadioButtonsUncheckOnlyTheirGroup) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  // Two groups start with their first button checked. The rest of the test shows that a press in
  // one leaves the other alone.
  EXPECT_TRUE(drv_is_checked(dlg, ID_RADIO_A));
  EXPECT_TRUE(drv_is_checked(dlg, ID_RADIO_X));
  clear_log();
  ASSERT_TRUE(drv_press_button(dlg, ID_RADIO_C));
  EXPECT_FALSE(drv_is_checked(dlg, ID_RADIO_A));
  EXPECT_FALSE(drv_is_checked(dlg, ID_RADIO_B));
  EXPECT_TRUE(drv_is_checked(dlg, ID_RADIO_C));
  EXPECT_TRUE(drv_is_checked(dlg, ID_RADIO_X)) << "another group";
  EXPECT_EQ(drv_focus(), WinWindowFromID(dlg, ID_RADIO_C));
  auto ctl = log_of(WM_CONTROL);
  // Three buttons form the group, but just one notification arrives: the pressed button reports,
  // and the one that lost its mark does not.
  ASSERT_EQ(ctl.size(), 1u);
  EXPECT_EQ(ctl[0].mp1, LONGFROMMP(MPFROM2SHORT(ID_RADIO_C, BN_CLICKED)));
  // Any button of the group can be asked. The answer is the checked one's place counted from 0, so
  // A, B, C gives 2 for C.
  EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, ID_RADIO_B, BM_QUERYCHECKINDEX, MPVOID, MPVOID)), 2);
  ASSERT_TRUE(drv_press_button(dlg, ID_RADIO_Y));
  EXPECT_FALSE(drv_is_checked(dlg, ID_RADIO_X));
  EXPECT_TRUE(drv_is_checked(dlg, ID_RADIO_C));
  // Check boxes toggle.
  ASSERT_TRUE(drv_press_button(dlg, ID_CHECK));
  // The first press sets the mark and the second removes it; the state is then also read through
  // the program's own call.
  EXPECT_TRUE(drv_is_checked(dlg, ID_CHECK));
  ASSERT_TRUE(drv_press_button(dlg, ID_CHECK));
  EXPECT_FALSE(drv_is_checked(dlg, ID_CHECK));
  EXPECT_EQ(WinQueryButtonCheckstate(dlg, ID_CHECK), 0);
  EXPECT_FALSE(drv_press_button(dlg, ID_STATIC)) << "not a button";
  drv_press_button(dlg, DID_CANCEL);
}

TEST_F(Driver, EntryFieldTypingLimitAndNumbers) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  clear_log();
  ASSERT_TRUE(drv_type_text(dlg, ID_ENTRY, "hello"));
  EXPECT_EQ(drv_control_text(dlg, ID_ENTRY), "hello");
  // Typing puts the focus into the field first.
  auto ctl = log_of(WM_CONTROL);
  // The five letters arrive as one change, not five, and the focus notice comes before it.
  ASSERT_EQ(ctl.size(), 2u);
  EXPECT_EQ(ctl[0].mp1, LONGFROMMP(MPFROM2SHORT(ID_ENTRY, EN_SETFOCUS)));
  EXPECT_EQ(ctl[1].mp1, LONGFROMMP(MPFROM2SHORT(ID_ENTRY, EN_CHANGE)));
  ASSERT_TRUE(drv_type_text(dlg, ID_ENTRY, "0123456789"));
  // Typing replaces the old text instead of adding to it, and the field cuts ten digits to its
  // limit of eight.
  EXPECT_EQ(drv_control_text(dlg, ID_ENTRY), "01234567") << "template limit of 8";
  char buf[4];
  EXPECT_EQ(WinQueryDlgItemText(dlg, ID_ENTRY, sizeof buf, buf), 3u);
  EXPECT_STREQ(buf, "012");

  // One number to parse: the field's text, whether a sign is allowed, and the outcome expected.
  // The value counts only when ok is true.
  struct Case {
    const char* text;
    BOOL is_signed;
    BOOL ok;
    SHORT value;
  };
  // A minus sign is refused when unsigned is asked for, and 40000 is over the signed limit of
  // 32767. A trailing letter or an empty field is an error too, while blanks around the digits are
  // ignored.
  const Case cases[] = {{"42", TRUE, TRUE, 42},    {"-17", TRUE, TRUE, -17}, {"-17", FALSE, FALSE, 0},
                        {"40000", TRUE, FALSE, 0}, {"12a", TRUE, FALSE, 0},  {"", TRUE, FALSE, 0},
                        {" 7 ", FALSE, TRUE, 7}};
  for (const Case& c : cases) {
    WinSetDlgItemText(dlg, ID_ENTRY, c.text);
    SHORT v = 0;
    EXPECT_EQ(WinQueryDlgItemShort(dlg, ID_ENTRY, &v, c.is_signed), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The call takes an unsigned short, so -5 goes in as 65531; the signed flag makes it come out as
  // "-5" again.
  WinSetDlgItemShort(dlg, ID_ENTRY, static_cast<USHORT>(-5), TRUE);
  EXPECT_EQ(drv_control_text(dlg, ID_ENTRY), "-5");
  drv_press_button(dlg, DID_CANCEL);
}

TEST_F(Driver, ListBoxesSortSelectAndWalkSelections) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  char buf[16];
  const char* sorted[] = {"apple", "fig", "pear"};
  for (int i = 0; i < 3; ++i) {
    // The first parameter carries the item's index and the size of the buffer that the second one
    // points to.
    WinSendDlgItemMsg(dlg, ID_MULTI, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
    EXPECT_STREQ(buf, sorted[i]);
  }
  EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_MULTI, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(2), MPVOID)), 4u);
  // Index 9 does not exist. The error value is negative, so it is cast to the unsigned type that
  // the result macro yields.
  EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, ID_MULTI, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(9), MPVOID)),
            static_cast<USHORT>(LIT_ERROR));
  // Multiple selection: walk with LIT_FIRST, then the previous index.
  clear_log();
  ASSERT_TRUE(drv_select_list_item(dlg, ID_MULTI, 0, true));
  ASSERT_TRUE(drv_select_list_item(dlg, ID_MULTI, 2, true));
  EXPECT_EQ(log_of(WM_CONTROL).size(), 2u);
  EXPECT_EQ(log_of(WM_CONTROL)[0].mp1, LONGFROMMP(MPFROM2SHORT(ID_MULTI, LN_SELECT)));
  // Asks for the next selected item after the given index. The result is cast back to signed
  // because the end of the walk is a negative value.
  auto query = [&](USHORT id, SHORT after) {
    return static_cast<SHORT>(
        SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(after), MPVOID)));
  };
  // With items 0 and 2 selected the walk goes 0, then 2, skipping 1, and then ends.
  EXPECT_EQ(query(ID_MULTI, LIT_FIRST), 0);
  EXPECT_EQ(query(ID_MULTI, 0), 2);
  EXPECT_EQ(query(ID_MULTI, 2), LIT_NONE);
  ASSERT_TRUE(drv_select_list_item(dlg, ID_MULTI, 0, false));
  EXPECT_EQ(query(ID_MULTI, LIT_FIRST), 2);
  // Single selection replaces the previous one.
  ASSERT_TRUE(drv_select_list_item(dlg, ID_SINGLE, 1, true));
  ASSERT_TRUE(drv_select_list_item(dlg, ID_SINGLE, 2, true));
  // Item 1 was selected first. The walk now starts at 2 and ends there, so selecting 2 took the
  // mark from 1.
  EXPECT_EQ(query(ID_SINGLE, LIT_FIRST), 2);
  EXPECT_EQ(query(ID_SINGLE, 2), LIT_NONE);
  EXPECT_FALSE(drv_select_list_item(dlg, ID_SINGLE, 3, true)) << "no such item";
  clear_log();
  ASSERT_TRUE(drv_enter_list_item(dlg, ID_SINGLE, 0));
  auto ctl = log_of(WM_CONTROL);
  // Entering an item selects it on the way, so two notices arrive and the enter notice is the
  // second.
  ASSERT_EQ(ctl.size(), 2u);
  EXPECT_EQ(ctl[1].mp1, LONGFROMMP(MPFROM2SHORT(ID_SINGLE, LN_ENTER)));
  // Editing the list.
  WinSendDlgItemMsg(dlg, ID_SINGLE, LM_SETITEMTEXT, MPFROMSHORT(0), MPFROMP("uno"));
  WinSendDlgItemMsg(dlg, ID_SINGLE, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buf), MPFROMP(buf));
  EXPECT_STREQ(buf, "uno");
  // Deleting returns the number of items left: three less one.
  EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_SINGLE, LM_DELETEITEM, MPFROMSHORT(0), MPVOID)), 2u);
  WinSendDlgItemMsg(dlg, ID_SINGLE, LM_DELETEALL, MPVOID, MPVOID);
  EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_SINGLE, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 0u);
  drv_press_button(dlg, DID_CANCEL);
}

TEST_F(Driver, SliderControlDataArmAndReadOnly) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  HWND slider = WinWindowFromID(dlg, ID_READONLY_SLIDER);
  SLDCDATA data{};
  WNDPARAMS params{};
  // The caller says which part it wants and provides the buffer and its size; the slider fills the
  // buffer in.
  params.fsStatus = WPM_CTLDATA;
  params.cbCtlData = sizeof data;
  params.pCtlData = &data;
  WinSendMsg(slider, WM_QUERYWINDOWPARAMS, MPFROMP(&params), MPVOID);
  EXPECT_EQ(data.cbSize, 12u);
  // 101 increments number from 0 to 100, which is why 100 is the last valid position below and 101
  // is refused.
  EXPECT_EQ(data.usScale1Increments, 101);
  EXPECT_EQ(data.usScale2Increments, 101);

  MRESULT dims = WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SHAFTDIMENSIONS, 0), MPVOID);
  // The shaft's length is in the low half of the result and its breadth in the high half. Setting
  // takes the breadth alone.
  USHORT breadth = static_cast<USHORT>(LONGFROMMR(dims) >> 16);
  EXPECT_GT(SHORT1FROMMR(dims), 0);
  WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SHAFTDIMENSIONS, 0), MPFROMLONG(breadth * 2));
  dims = WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SHAFTDIMENSIONS, 0), MPVOID);
  EXPECT_EQ(static_cast<USHORT>(LONGFROMMR(dims) >> 16), breadth * 2);

  // This message is the program moving the arm, which works on a read-only slider too. The driver
  // call below plays the user and is refused.
  WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMSHORT(55));
  EXPECT_EQ(drv_slider_arm(dlg, ID_READONLY_SLIDER), 55);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO,
                                    MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPVOID)),
            55);
  WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMSHORT(500));
  EXPECT_EQ(drv_slider_arm(dlg, ID_READONLY_SLIDER), 100) << "clamped to the last increment";
  EXPECT_FALSE(drv_set_slider_arm(dlg, ID_READONLY_SLIDER, 3)) << "read-only ignores the user";
  EXPECT_EQ(drv_slider_arm(dlg, ID_READONLY_SLIDER), 100);
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(slider, SLM_SETSCALETEXT, MPFROMSHORT(50), MPFROMP("50"))));
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(slider, SLM_SETSCALETEXT, MPFROMSHORT(101), MPFROMP("x")))) << "past the end";
  char text[8];
  WinSendMsg(slider, SLM_QUERYSCALETEXT, MPFROM2SHORT(50, sizeof text), MPFROMP(text));
  EXPECT_STREQ(text, "50");
  // The increment is in the low half and the tick's length in the high half, so increment 10 gets
  // a tick of 4.
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(slider, SLM_SETTICKSIZE, MPFROM2SHORT(10, 4), MPVOID)));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(slider, SLM_QUERYTICKSIZE, MPFROMSHORT(10), MPVOID)), 4);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(slider, SLM_ADDDETENT, MPFROMSHORT(20), MPVOID)), 1u);
  // The arm put at rest by pel goes to that pel's increment.
  auto arm_at = [&](USHORT type) {
    return WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, type), MPVOID);
  };
  WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMSHORT(30));
  // The same arm position read in pels instead of increments. The arm is then sent to 0, so that
  // finding it at 30 again proves that setting it by pel worked.
  const USHORT pel_30 = SHORT1FROMMR(arm_at(SMA_RANGEVALUE));
  EXPECT_GT(pel_30, 0);
  WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMSHORT(0));
  WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPFROMSHORT(pel_30));
  EXPECT_EQ(SHORT1FROMMR(arm_at(SMA_INCREMENTVALUE)), 30);
  // Every tick at once; none past the last increment.
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(slider, SLM_SETTICKSIZE, MPFROM2SHORT(SMA_SETALLTICKS, 2), MPVOID)));
  // Tick 10 had a length of 4 and now has 2, so setting all of them replaces lengths given one by
  // one.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(slider, SLM_QUERYTICKSIZE, MPFROMSHORT(10), MPVOID)), 2);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(slider, SLM_QUERYTICKSIZE, MPFROMSHORT(100), MPVOID)), 2);
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(slider, SLM_SETTICKSIZE, MPFROM2SHORT(101, 2), MPVOID)));
  // Detents are numbered from 1; a removed one keeps the others' numbers.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(slider, SLM_ADDDETENT, MPFROMSHORT(40), MPVOID)), 2u);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(slider, SLM_QUERYDETENTPOS, MPFROMLONG(2), MPVOID)), 40);
  // Two detents exist by now, so 0 and 3 lie just outside the valid numbers and give a null
  // result.
  EXPECT_EQ(WinSendMsg(slider, SLM_QUERYDETENTPOS, MPFROMLONG(0), MPVOID), nullptr);
  EXPECT_EQ(WinSendMsg(slider, SLM_QUERYDETENTPOS, MPFROMLONG(3), MPVOID), nullptr);
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(slider, SLM_REMOVEDETENT, MPFROMLONG(1), MPVOID)));
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(slider, SLM_REMOVEDETENT, MPFROMLONG(3), MPVOID)));
  // Detent 1 is gone, and number 2 still finds the one at 40 instead of moving down a place.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(slider, SLM_QUERYDETENTPOS, MPFROMLONG(2), MPVOID)), 40);

  // The user moves an ordinary slider: SLN_CHANGE to the dialog.
  clear_log();
  ASSERT_TRUE(drv_set_slider_arm(dlg, ID_SLIDER, 7));
  EXPECT_EQ(drv_slider_arm(dlg, ID_SLIDER), 7);
  auto ctl = log_of(WM_CONTROL);
  ASSERT_EQ(ctl.size(), 1u);
  EXPECT_EQ(ctl[0].mp1, LONGFROMMP(MPFROM2SHORT(ID_SLIDER, SLN_CHANGE)));
  drv_press_button(dlg, DID_CANCEL);
}

TEST_F(Driver, MessageBoxBlocksItsOwnerUntilAnswered) {
  ASSERT_TRUE(drv_menu_command(IDM_BOX));
  DrvMessageBox box;
  // Fills in a description of the open box, or returns false when none appears in time.
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT));
  EXPECT_EQ(box.text, "Delete it?");
  EXPECT_EQ(box.title, "Fake");
  EXPECT_EQ(box.owner, drv_client());
  EXPECT_EQ(box.style, (ULONG)(MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE));
  EXPECT_FALSE(drv_click(1, 1, 1)) << "owner gets no input";
  // The box has Yes and No, so an answer of OK is refused and the box stays open for the real one.
  EXPECT_FALSE(drv_answer_message_box(MBID_OK)) << "no such button";
  EXPECT_FALSE(fake().box_done);
  ASSERT_TRUE(drv_answer_message_box(MBID_NO));
  ASSERT_TRUE(drv_wait_until([] { return fake().box_done.load(); }, WAIT));
  EXPECT_EQ(fake().box_result, (ULONG)MBID_NO);
  // A short wait is enough here, since the call is expected to run out: the box must be gone and
  // its owner take input again.
  EXPECT_FALSE(drv_wait_message_box(&box, 50));
  EXPECT_TRUE(drv_click(1, 1, 1));
}

// A worker thread without a message queue asks a question: the box waits
// for the answer like any other and is owned by the window it names.
TEST_F(Driver, MessageBoxOfAThreadWithoutAQueueWaitsForItsAnswer) {
  // The result starts at 0 and is set when the box returns, so a 0 read before the answer shows
  // that the worker is still waiting.
  auto result = std::make_shared<std::atomic<ULONG>>(0);
  HWND client = drv_client();
  std::thread worker([result, client] {
    *result = WinMessageBox(HWND_DESKTOP, client, "Go on?", "Worker", 0, MB_YESNO | MB_ICONQUESTION);
  });
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT));
  EXPECT_EQ(box.text, "Go on?");
  EXPECT_EQ(box.owner, client);
  EXPECT_EQ(result->load(), 0u) << "the box returned before it was answered";
  EXPECT_TRUE(drv_answer_message_box(MBID_NO));
  // The worker ends only after its box is answered, so the join has to follow the answer.
  worker.join();
  EXPECT_EQ(result->load(), (ULONG)MBID_NO);
}

TEST_F(Driver, PointerAndPostedCalls) {
  // The posted call refers to these locals, so the test must see the flag before it returns.
  std::atomic<bool> ran{false};
  std::thread::id where;
  drv_post_call([&] {
    where = std::this_thread::get_id();
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    // Set last, so that once the test sees it, the thread id and the pointer are already in place.
    ran = true;
  });
  ASSERT_TRUE(drv_wait_until([&] { return ran.load(); }, WAIT));
  EXPECT_NE(where, std::this_thread::get_id()) << "runs on the program's thread";
  EXPECT_EQ(drv_current_pointer(), (ULONG)SPTR_WAIT);
}

// Every focus move tells the entry fields it leaves and enters, whether the
// program moves it, the user clicks a button or the screen moves it (Tab).
TEST_F(Driver, FocusMovesTellTheEntryFieldsTheyLeaveAndEnter) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  HWND entry = WinWindowFromID(dlg, ID_ENTRY);
  auto focus_notices = [] {
    std::vector<std::pair<USHORT, USHORT>> out;  // (id, code)
    for (const LogEntry& e : log_of(WM_CONTROL)) {
      // The notification code is in the high half of the parameter and the control's id in the low
      // half. Other codes, such as a text change, are dropped so that just focus moves and button
      // clicks are compared.
      const USHORT code = static_cast<USHORT>(e.mp1 >> 16);
      if (code == EN_SETFOCUS || code == EN_KILLFOCUS || code == BN_CLICKED)
        out.emplace_back(static_cast<USHORT>(e.mp1 & 0xFFFF), code);
    }
    return out;
  };
  using Notices = std::vector<std::pair<USHORT, USHORT>>;
  clear_log();
  ASSERT_TRUE(drv_set_focus(dlg, ID_ENTRY));
  EXPECT_EQ(focus_notices(), (Notices{{ID_ENTRY, EN_SETFOCUS}}));
  EXPECT_EQ(drv_focus(), entry);
  clear_log();
  ASSERT_TRUE(drv_set_focus(dlg, ID_ENTRY));
  EXPECT_TRUE(focus_notices().empty()) << "already there";
  ASSERT_TRUE(drv_set_focus(dlg, ID_ENTRY2));
  // The field losing the focus is told before the one gaining it.
  EXPECT_EQ(focus_notices(), (Notices{{ID_ENTRY, EN_KILLFOCUS}, {ID_ENTRY2, EN_SETFOCUS}}));
  clear_log();
  ASSERT_TRUE(drv_press_button(dlg, ID_CHECK));
  EXPECT_EQ(focus_notices(), (Notices{{ID_ENTRY2, EN_KILLFOCUS}, {ID_CHECK, BN_CLICKED}}))
      << "the field hears it first";
  clear_log();
  HWND entry2 = WinWindowFromID(dlg, ID_ENTRY2);
  // Here the program moves the focus itself, from its own thread. The wait that follows makes sure
  // it has happened before the typing moves the focus on.
  drv_post_call([entry2] { WinSetFocus(HWND_DESKTOP, entry2); });
  ASSERT_TRUE(drv_wait_idle(WAIT));
  ASSERT_TRUE(drv_type_text(dlg, ID_ENTRY, "x"));
  // The log was not cleared in between, so the list shows both moves: into the second field by the
  // program, then out of it and into the first by typing.
  EXPECT_EQ(focus_notices(),
            (Notices{{ID_ENTRY2, EN_SETFOCUS}, {ID_ENTRY2, EN_KILLFOCUS}, {ID_ENTRY, EN_SETFOCUS}}));
  drv_press_button(dlg, DID_CANCEL);
}

// A dragged arm reports its track and, released elsewhere than it started,
// one change; without snapping it rests where it was dropped.
TEST_F(Driver, SliderDragsReportTheTrackAndOneChange) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  // Collects the notification codes of the two sliders under test, in order, leaving out those of
  // other controls.
  auto codes = [] {
    std::vector<USHORT> out;
    for (const LogEntry& e : log_of(WM_CONTROL))
      if ((e.mp1 & 0xFFFF) == ID_SLIDER || (e.mp1 & 0xFFFF) == ID_SNAP_SLIDER)
        out.push_back(static_cast<USHORT>(e.mp1 >> 16));
    return out;
  };
  auto arm_pixel = [dlg](USHORT id) {
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, SLM_QUERYSLIDERINFO,
                                          MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID));
  };
  clear_log();
  ASSERT_TRUE(drv_drag_slider_arm(dlg, ID_SLIDER, 4));
  // Moving the arm by four increments gives four track notices, and the release adds a single
  // change.
  EXPECT_EQ(codes(),
            (std::vector<USHORT>{SLN_SLIDERTRACK, SLN_SLIDERTRACK, SLN_SLIDERTRACK, SLN_SLIDERTRACK, SLN_CHANGE}));
  EXPECT_EQ(drv_slider_arm(dlg, ID_SLIDER), 4);
  clear_log();
  ASSERT_TRUE(drv_drag_slider_arm(dlg, ID_SLIDER, 4));
  EXPECT_TRUE(codes().empty()) << "dropped where it was: no change";

  // Dropped between increments 2 and 3 (nearer 3).
  HWND slider = WinWindowFromID(dlg, ID_SLIDER);
  const LONG spacing =
      LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SHAFTDIMENSIONS, 0), MPVOID)) & 0xFFFF;
  // 11 increments have 10 gaps between them, so the shaft's length is divided by 10.
  const LONG step = spacing / 10;  // 11 increments over the shaft
  ASSERT_GT(step, 3);
  for (USHORT id : {ID_SLIDER, ID_SNAP_SLIDER}) {
    clear_log();
    // With a step of 12 this is 24 + 8 = 32, two thirds of the way from increment 2 (24) to
    // increment 3 (36). Both sliders therefore report 3, but the snapping one rests at 36 and the
    // other stays at 32.
    const LONG at = 2 * step + step * 2 / 3;
    ASSERT_TRUE(drv_drag_slider_to_pixel(dlg, id, at));
    EXPECT_EQ(codes(), (std::vector<USHORT>{SLN_SLIDERTRACK, SLN_CHANGE})) << id;
    EXPECT_EQ(drv_slider_arm(dlg, id), 3) << id;
    EXPECT_EQ(arm_pixel(id), id == ID_SNAP_SLIDER ? 3 * step : at) << id;
  }
  drv_press_button(dlg, DID_CANCEL);
}

TEST_F(Driver, MouseStepsAndAHeldPointerArriveAsTheyHappen) {
  clear_log();
  ASSERT_TRUE(drv_mouse_down(10, 12));
  ASSERT_TRUE(drv_mouse_move(-5, 400));
  // Holding the button at one point for three reports gives three moves before the release. With
  // the move above that makes the four expected below.
  ASSERT_TRUE(drv_mouse_hold_and_release(-7, -9, 3));
  EXPECT_EQ(log_msgs(), (std::vector<ULONG>{WM_BUTTON1DOWN, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE,
                                            WM_BUTTON1UP}));
  auto moves = log_of(WM_MOUSEMOVE);
  // Coordinates are packed as 16-bit halves, so -5 is stored as 0xFFFB and has to be cast to a
  // signed short to compare.
  EXPECT_EQ(static_cast<SHORT>(moves[0].mp1 & 0xFFFF), -5) << "outside the client, signed";
  EXPECT_EQ(static_cast<SHORT>(log_of(WM_BUTTON1UP)[0].mp1 >> 16), -9);
}

}  // namespace
