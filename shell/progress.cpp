// The Progress dialog, the slider set-up shared with the colour dialogs,
// title-bar progress and the Progress Options dialog.
#include <cstdio>
#include <cstring>
#include <memory>

#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/worker.h"

// Shows how far a running job has come, in one of two places chosen by options.progress_dialog:
// the slider of CANCELDLGPROC or the frame's title bar. Both also receive new texts when the job
// moves to another file, and free them after use. PROGRESSOPTDLGPROC switches between the two
// places, and setup_slider prepares a slider from the increments and spacing found in its control
// data. The title path writes only changes, so last_title_percent goes to -1, which matches no
// percentage from 0 up, when the next one must be written.
int last_title_percent = -1;

// A step of 0 or less leaves out that kind of mark. Steps count slider increments, and positions
// run from 0 to one less than the slider's increments. The Progress dialog passes 0 for ticks and
// detents, so it gets only a shaft of double breadth and a text at each 50th increment.
void setup_slider(HWND dlg, USHORT slider_id, int shaft_factor, int tick1_step, int tick1_size, int tick2_step,
                  int tick2_size, int detent_step, int first_value, int value_step, int text_step,
                  const char* font) {
  HWND slider = WinWindowFromID(dlg, slider_id);
  SLDCDATA data{};
  data.cbSize = sizeof data;
  WNDPARAMS params{};
  params.fsStatus = WPM_CTLDATA;
  params.cbCtlData = sizeof data;
  params.pCtlData = &data;
  WinSendMsg(slider, WM_QUERYWINDOWPARAMS, MPFROMP(&params), MPVOID);
  const int increments = data.usScale1Increments;
  const int spacing = data.usScale1Spacing;

  if (shaft_factor > 1) {
    MRESULT dims = WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SHAFTDIMENSIONS, 0), MPVOID);
    int breadth = SHORT2FROMMP(dims) * shaft_factor;
    WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SHAFTDIMENSIONS, 0), MPFROMLONG(breadth));
  }
  const int tick_steps[2][2] = {{tick1_step, tick1_size}, {tick2_step, tick2_size}};
  // The second tick set goes on after the first, so where both fall on one position the second
  // size wins. A step of 0 has to be skipped, as the inner loop would never advance.
  for (const auto& tick : tick_steps) {
    if (tick[0] <= 0) continue;
    for (int pos = 0; pos < increments; pos += tick[0])
      WinSendMsg(slider, SLM_SETTICKSIZE, MPFROM2SHORT(pos, tick[1]), MPVOID);
  }
  if (detent_step > 0) {
    // Detents are placed in pixels along the shaft, not in increments as ticks are, hence the
    // factor spacing.
    for (int pos = 0; pos < increments; pos += detent_step)
      WinSendMsg(slider, SLM_ADDDETENT, MPFROMSHORT(pos * spacing), MPVOID);
  }
  if (text_step > 0) {
    if (font)
      WinSetPresParam(slider, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(font) + 1), const_cast<char*>(font));
    int value = first_value;
    for (int pos = 0; pos < increments; pos += text_step) {
      char text[16];
      std::snprintf(text, sizeof text, "%d", value);
      WinSendMsg(slider, SLM_SETSCALETEXT, MPFROMSHORT(pos), MPFROMP(text));
      // value_step is the change for one increment, so a text further on by text_step increments
      // grows by the product. With first_value 0, value_step 1 and text_step 50 the texts read 0,
      // 50 and 100 on a slider of 101 increments.
      value += value_step * text_step;
    }
  }
}

namespace {

void show_progress_texts(HWND dlg) {
  WinSetDlgItemText(dlg, ID_PROGRESS_CAPTION, progress_caption.c_str());
  WinSetDlgItemText(dlg, ID_PROGRESS_NAME, progress_name.c_str());
}

void set_slider_arm(HWND dlg, int increment) {
  WinSendDlgItemMsg(dlg, ID_PROGRESS_SLIDER, SLM_SETSLIDERINFO,
                    MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMSHORT(increment));
}

}  // namespace

MRESULT CANCELDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      if (options.progress_dialog) {
        center_window(dlg, client_window);
        show_progress_texts(dlg);
        setup_slider(dlg, ID_PROGRESS_SLIDER, 2, 0, 0, 0, 0, 0, 0, 1, 50, nullptr);
      } else {
        // In title-bar mode the dialog still exists, because it also serves UM_MESSAGE_BOX and
        // UM_JOB_DONE. It is only minimized, and the focus goes back to the main window.
        WinSetWindowPos(dlg, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
        WinSetFocus(HWND_DESKTOP, client_window);
      }
      break;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == ID_PROGRESS_CANCEL) {
        // The dialog stays until the worker has noticed and ended.
        request_cancel();
        // WinDefDlgProc dismisses a dialog on WM_COMMAND, so the message must end here.
        return MRFROMLONG(0);
      }
      break;
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_MINIMIZE) {
        WinSetWindowPos(dlg, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
        return MRFROMLONG(0);
      }
      break;
    case WM_CLOSE: request_cancel(); break;
    case UM_JOB_DONE: WinDismissDlg(dlg, 1); return MRFROMLONG(0);
    case UM_PROGRESS: set_slider_arm(dlg, static_cast<SHORT>(SHORT1FROMMP(mp1))); break;
    case UM_MESSAGE_BOX: {
      ULONG button = WinMessageBox(HWND_DESKTOP, dlg, static_cast<const char*>(PVOIDFROMMP(mp1)), PROGRAM_TITLE, 0,
                                   LONGFROMMP(mp2));
      // The reply is stored before the semaphore is posted, so a thread woken by reply_ready finds
      // it in place.
      reply_channel->reply = static_cast<uint16_t>(button);
      DosPostEventSem(reply_channel->reply_ready);
      break;
    }
    case UM_NEW_FILE: {
      // The message hands over ownership, and the texts are freed at the end of this case. A null
      // pointer keeps the old texts but still sets the arm back to 0.
      std::unique_ptr<ProgressTexts> texts(static_cast<ProgressTexts*>(PVOIDFROMMP(mp1)));
      if (texts) {
        WinSetDlgItemText(dlg, ID_PROGRESS_CAPTION, texts->caption.c_str());
        WinSetDlgItemText(dlg, ID_PROGRESS_NAME, texts->name.c_str());
      }
      set_slider_arm(dlg, 0);
      break;
    }
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

ProgressTexts title_progress;

void show_title_progress(int percent) {
  if (percent == last_title_percent) return;
  char title[600];
  // A title over 599 characters is cut at its end, so the percentage is the first part to go.
  std::snprintf(title, sizeof title, "%s - %s %s: %d%%", PROGRAM_TITLE, title_progress.caption.c_str(),
                title_progress.name.c_str(), percent);
  WinSetWindowText(frame_window, title);
  last_title_percent = percent;
}

void title_progress_new_file(ProgressTexts* texts) {
  std::unique_ptr<ProgressTexts> owned(texts);
  if (!owned) return;
  // The texts are kept in dialog mode too, although only title-bar mode writes them out.
  title_progress = std::move(*owned);
  // Shown at once in title-bar mode, as the dialog's bar goes back to 0.
  if (options.progress_dialog || !job_running) return;
  // Without this, a previous file that ended at 0 would make the next call return early and leave
  // the old name in the title.
  last_title_percent = -1;
  show_title_progress(0);
}

MRESULT PROGRESSOPTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      center_window(dlg, client_window);
      USHORT id = options.progress_dialog ? ID_PROGRESS_DIALOG_BOX : ID_PROGRESS_TITLE_BAR;
      WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, id));
      return MRFROMLONG(0);
    }
    case WM_COMMAND:
      // The button is read while the dialog still exists, as WinDefDlgProc dismisses it
      // afterwards. Other commands leave the option as it was.
      if (SHORT1FROMMP(mp1) == DID_OK)
        options.progress_dialog = WinQueryButtonCheckstate(dlg, ID_PROGRESS_DIALOG_BOX) ? 1 : 0;
      break;
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}
