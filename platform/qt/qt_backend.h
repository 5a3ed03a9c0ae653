// The screen: a Qt 6 Widgets mirror of the core's windows. Shared between
// the mirror, its controls and the process main; the only place Qt lives.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/core/metrics.h"

// ---------------------------------------------------------------- snapshot
// What the mirror copies out of the core under its lock, then applies to the
// widgets without it.
struct CtlSnap {
  ControlKind kind = CTL_STATIC;
  int check = 0;
  USHORT text_limit = 32;
  std::vector<std::string> items;
  std::vector<bool> selected;
  int top_index = 0;
  SliderState slider;
  SHORT sb_pos = 0, sb_first = 0, sb_last = 0, sb_visible = 0;
};

struct WinSnap {
  HWND h = 0;
  WindowKind kind = WK_GENERIC;
  HWND parent = 0, owner = 0;
  ULONG id = 0, style = 0, frame_flags = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  std::string text;
  bool minimized = false, maximized = false;
  std::vector<HWND> children;
  std::vector<MenuItem> menu;    // menus
  std::unique_ptr<CtlSnap> ctl;  // controls and scroll bars
  bool dismissed = false;        // dialogs
  HWND default_button = 0;
  ULONG mb_style = 0;  // message boxes
  std::string mb_body;
  bool mb_answered = false;
  std::shared_ptr<Surface> surface;  // clients
  std::string font;                  // presentation parameter PP_FONTNAMESIZE
};

struct Snapshot {
  std::map<HWND, WinSnap> wins;
  HWND focus = 0, capture = 0, first_frame = 0;
  ULONG pointer = SPTR_ARROW;
  bool paint_due = false;  // a shown client is invalid or being drawn
};

// Posts `msg` to `hwnd`'s queue; the GUI thread never sends.
void qt_post(HWND hwnd, ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID);
// A text handed to the core with a message, kept until well after it was read.
const std::string* qt_keep_text(const std::string& text);
// Core coordinates (origin bottom-left) of a child to Qt's (origin top-left).
QRect qt_child_rect(const WinSnap& child, LONG parent_cy, LONG off_x, LONG off_y);
// The decoration the window manager drew around a shown window: false while
// there is none.
bool qt_frame_margins(const QWidget* shown, QMargins* margins);
// Margins in the core's model of a frame: a border on every side, a title above.
void qt_core_decoration(const QMargins& margins, LONG* border, LONG* title);
// The margins a frame has on this screen, measured at start: where the mirror
// puts a window's content before the window manager framed it.
QMargins qt_known_margins();
void qt_set_known_margins(const QMargins& margins);
QString qt_text(const std::string& utf8);           // a core text (UTF-8 bytes) for the screen
QString qt_menu_text(const std::string& pm_text);   // '~' marks the mnemonic
QString qt_plain_text(const std::string& pm_text);  // without the mnemonic mark
// The local files of a text/uri-list, as the bytes of their paths; none for
// anything else (a remote URL, a malformed line).
std::vector<std::string> qt_local_paths(const QByteArray& uri_list);

// ---------------------------------------------------------------- top-level windows
struct TopGeometry {
  LONG x = INT32_MIN, y = 0, cx = 0, cy = 0;  // the core's frame rectangle
  bool operator==(const TopGeometry&) const = default;
};

class TopWindow : public QDialog {
  Q_OBJECT
 public:
  TopWindow(HWND h, WindowKind kind, ULONG frame_flags);
  HWND hwnd() const { return h_; }
  WindowKind kind() const { return kind_; }
  // Decoration the core counts inside the window (left/right/bottom border and
  // title), from the window's flags and the metrics of the moment.
  LONG decoration_border(const ScreenMetrics& m) const;
  LONG decoration_title(const ScreenMetrics& m) const;
  ULONG flags = 0;
  bool has_title = false;
  LONG border = 0, title = 0;  // as last applied
  bool applying = false;       // geometry set by the mirror, not the user
  // The core's geometry as the last sync found it, and the screen's as last
  // told to the core: a sync that still carries the old geometry (the core
  // has not handled the move yet) leaves the window where the user put it.
  TopGeometry seen, told;
  bool applied_min = false;
  // A message box: shown at a fixed size (the window manager then offers
  // neither maximise nor resize), its frame centred over `over`'s.
  void show_centred(QWidget* over);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override;
  void accept() override;
  // Files dropped on a frame go to its client (DM_DROPFILES).
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 public:
  HWND client = 0;  // a frame's client, as the last sync found it

 private:
  void tell_core_geometry();
  void centre_when_framed();  // polls for the box's own decoration
  HWND h_;
  WindowKind kind_;
  QPointer<QWidget> centre_over_;
  QElapsedTimer centre_clock_;  // valid while the box waits for its frame
};

// The client: shows the window surface 1:1, turns mouse input into messages.
class ClientWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ClientWidget(HWND h, QWidget* parent);
  HWND hwnd() const { return h_; }
  // Shows the surface's changed part next; false while a painter holds it.
  bool take_surface(const std::shared_ptr<Surface>& s);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  MPARAM point(QMouseEvent* e) const;
  HWND h_;
  std::shared_ptr<Surface> surface_;  // painted from where it is; none: black
  QPoint press_pos_;
  Qt::MouseButtons pressed_;
};

// ---------------------------------------------------------------- controls
// Builds or updates the widget of a control; returns it (new or the old one).
QWidget* qt_sync_control(QWidget* existing, const WinSnap& s, const WinSnap& top, QWidget* parent,
                         const Snapshot& snap);
void qt_forget_control(HWND h);  // the control's window is gone
QStyle* qt_scroll_bar_style();   // the frames' scroll bars' (GUI thread)
// Whether a window manager runs (one that says so); true off X, where it
// cannot be asked.
bool qt_window_manager_running();
// Fills a message box window (text, icon, buttons) once.
void qt_build_message_box(TopWindow* box, const WinSnap& s);

// ---------------------------------------------------------------- the mirror
class Mirror : public QObject {
  Q_OBJECT
 public:
  Mirror();
  static Mirror* instance();
  void schedule();  // any thread: a sync soon
  void sync();
  void measure_metrics(TopWindow* shown);
  std::atomic<bool> scheduled{false};

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void take(Snapshot* snap);
  void apply(Snapshot& snap);
  void apply_top(TopWindow* w, WinSnap& s, Snapshot& snap);
  void keep_over_owner(TopWindow* w, const WinSnap& s, const Snapshot& snap);
  void sync_children(TopWindow* w, const WinSnap& s, Snapshot& snap, LONG content_cy, bool enabled);
  bool sync_frame_child(TopWindow* w, const WinSnap& frame, const WinSnap& cs, const Snapshot& snap,
                        QPointer<QWidget>& slot, bool enabled);
  void show_top(TopWindow* w, const WinSnap& s, const Snapshot& snap);
  void apply_menu(TopWindow* top, const WinSnap& menu, bool enabled);
  std::map<HWND, QPointer<TopWindow>> tops_;
  std::map<HWND, QPointer<QWidget>> children_;  // controls, clients, menus, scroll bars
  std::map<HWND, std::string> menu_shape_;      // the items a menu bar was built with
  std::set<HWND> visited_;                      // children placed by this sync
  HWND last_focus_ = 0;
  ULONG last_pointer_ = SPTR_ARROW;
  bool metrics_measured_ = false;
  // While a shown client's paint is due, its frame's other changes (a
  // scroll bar's new position) wait for it, so that both reach the screen
  // in one update; never longer than kMaxDeferral.
  bool deferring_ = false;
  std::chrono::steady_clock::time_point deferred_since_{};
};

#include "platform/qt/screen_stats.h"

// The system clipboard for CF_BITMAP; installed by the process main.
void qt_install_clipboard();

// Help windows: the panel shown, the contents and links (qt_help.cpp); F1
// (true when the key was taken).
void qt_sync_help(TopWindow* w);
bool qt_help_key(QObject* o, QEvent* e);
// A font from a presentation parameter "POINTS.Face Name [Bold] [Italic]".
QFont qt_font_of(const std::string& pres_param, const QFont& base);
