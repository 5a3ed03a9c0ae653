// The mirror: copies the core's windows out under its lock (briefly) and
// shapes Qt widgets after them; frames with their menu bar, scroll bars and
// client surface; user input back to the core as posted messages.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "qt_backend.h"

namespace {

constexpr QEvent::Type kSyncEvent = static_cast<QEvent::Type>(QEvent::User + 1);

std::atomic<uint64_t> g_max_wait_ns{0};
std::atomic<uint64_t> g_takes{0};

Mirror* g_mirror = nullptr;
QMargins g_known_margins;  // GUI thread

void screen_hook() {
  if (g_mirror) g_mirror->schedule();
}

// WinQueryPointerPos: the cursor asked on the GUI thread (program threads
// wait for it), turned to the desktop's origin at the bottom-left.
void pointer_query(POINTL* pt) {
  QPoint pos;
  auto ask = [&pos] { pos = QCursor::pos(); };
  if (QThread::currentThread() == qApp->thread()) ask();
  else QMetaObject::invokeMethod(qApp, ask, Qt::BlockingQueuedConnection);
  *pt = {pos.x(), metrics_get().screen_cy - 1 - pos.y()};
}

std::mutex g_text_lock;
std::deque<std::unique_ptr<std::string>> g_texts;

bool is_top_kind(WindowKind k) { return k == WK_FRAME || k == WK_DIALOG || k == WK_MSGBOX || k == WK_HELP; }

constexpr std::chrono::milliseconds kMaxDeferral{30};
constexpr std::chrono::milliseconds kDeferralPoll{5};

// Visible with all its ancestors: a window whose paint will come (lock held).
bool shown_locked(Window* w) {
  for (; w; w = core_window(w->parent))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

bool surface_free(Surface& s) {
  if (!s.mu.try_lock()) return false;
  s.mu.unlock();
  return true;
}

}  // namespace

uint64_t qt_max_lock_wait_ns() { return g_max_wait_ns; }
void qt_reset_lock_wait() { g_max_wait_ns = 0; }
uint64_t qt_lock_takes() { return g_takes; }

void qt_post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { WinPostMsg(hwnd, msg, mp1, mp2); }

const std::string* qt_keep_text(const std::string& text) {
  std::lock_guard<std::mutex> lk(g_text_lock);
  g_texts.push_back(std::make_unique<std::string>(text));
  // A control reads its text when it handles the message, long before 256
  // newer ones were typed.
  if (g_texts.size() > 256) g_texts.pop_front();
  return g_texts.back().get();
}

QRect qt_child_rect(const WinSnap& c, LONG content_cy, LONG off_x, LONG off_y) {
  // off_x/off_y: the parent's decoration on the left and at the bottom.
  return QRect(c.x - off_x, content_cy - (c.y - off_y + c.cy), c.cx, c.cy);
}

bool qt_frame_margins(const QWidget* shown, QMargins* margins) {
  QRect fg = shown->frameGeometry(), g = shown->geometry();
  if (fg == g) return false;
  *margins = QMargins(g.left() - fg.left(), g.top() - fg.top(), fg.right() - g.right(), fg.bottom() - g.bottom());
  return margins->left() >= 0 && margins->top() >= 0 && margins->right() >= 0 && margins->bottom() >= 0;
}

void qt_core_decoration(const QMargins& margins, LONG* border, LONG* title) {
  // The core's frame is as large as the frame on the screen: the sides' mean
  // is the border, and everything above and below beyond it (a title bar and
  // the resize handle some window managers add at the bottom) counts as title.
  *border = (margins.left() + margins.right()) / 2;
  *title = std::max<LONG>(margins.top() + margins.bottom() - 2 * *border, 0);
}

QMargins qt_known_margins() { return g_known_margins; }
void qt_set_known_margins(const QMargins& margins) { g_known_margins = margins; }

// Texts are UTF-8: what cannot be decoded shows as the replacement
// character, while the core keeps the bytes (a path stays the file's name).
QString qt_text(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString qt_menu_text(const std::string& pm) {
  std::string out;
  out.reserve(pm.size() + 2);
  for (char ch : pm) {
    if (ch == '~') out += '&';
    else if (ch == '&') out += "&&";
    else out += ch;
  }
  return qt_text(out);
}

QString qt_plain_text(const std::string& pm) {
  std::string out;
  out.reserve(pm.size());
  for (char ch : pm)
    if (ch != '~') out += ch;
  return qt_text(out);
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string> qt_local_paths(const QByteArray& uri_list) {
  // One URI a line (CR LF), '#' lines are comments; file://HOST/PATH with
  // %XX escapes, decoded to the bytes they stand for (not through UTF-8).
  std::vector<std::string> paths;
  for (QByteArray line : uri_list.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#') || !line.startsWith("file://")) continue;
    qsizetype slash = line.indexOf('/', 7);
    if (slash < 0) continue;
    QByteArray host = line.mid(7, slash - 7);
    if (!host.isEmpty() && host != "localhost") continue;  // another machine's file
    std::string path;
    bool ok = true;
    for (qsizetype i = slash; i < line.size() && ok; ++i) {
      char c = line[i];
      if (c != '%') {
        path += c;
        continue;
      }
      int hi = i + 2 < line.size() ? hex_digit(line[i + 1]) : -1;
      int lo = i + 2 < line.size() ? hex_digit(line[i + 2]) : -1;
      ok = hi >= 0 && lo >= 0;
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (ok && path.find('\0') == std::string::npos) paths.push_back(path);
  }
  return paths;
}

// ---------------------------------------------------------------- TopWindow

namespace {

// Dialogs and message boxes are dialog windows with the buttons their frame
// asks for: a close button, a minimise button only where the template has
// one (never a maximise button). The window manager reads the hints only
// with CustomizeWindowHint, else it decorates them as main windows.
Qt::WindowFlags top_flags(WindowKind kind, ULONG frame_flags) {
  if (kind == WK_FRAME || kind == WK_HELP) return Qt::Window;
  Qt::WindowFlags f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint;
  if (kind == WK_DIALOG && (frame_flags & FCF_MINBUTTON)) f |= Qt::WindowMinimizeButtonHint;
  return f;
}

}  // namespace

TopWindow::TopWindow(HWND h, WindowKind kind, ULONG frame_flags) : QDialog(nullptr), h_(h), kind_(kind) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowFlags(top_flags(kind, frame_flags));
  setModal(false);
  setAcceptDrops(kind == WK_FRAME);
}

void TopWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (kind_ == WK_MSGBOX) {
    // Closing a box is Cancel where it has one, else its only button.
    ULONG style = 0;
    {
      CoreLock lk(core().mu);
      Window* w = core_window(h_);
      if (w && w->mb) style = w->mb->style;
    }
    auto buttons = msgbox_buttons(style);
    if (!core_answer_message_box(h_, MBID_CANCEL) && buttons.size() == 1) core_answer_message_box(h_, buttons[0]);
    return;
  }
  qt_post(h_, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

void TopWindow::reject() {
  // Escape: a dialog's Cancel; a frame ignores it.
  if (kind_ == WK_DIALOG) qt_post(h_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  if (kind_ == WK_HELP) qt_post(h_, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  if (kind_ == WK_MSGBOX) {
    QCloseEvent e;
    closeEvent(&e);
  }
}

void TopWindow::accept() {}

void TopWindow::keyPressEvent(QKeyEvent* e) {
  if (kind_ == WK_FRAME &&
      (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    QWidget::keyPressEvent(e);
    return;
  }
  QDialog::keyPressEvent(e);
}

namespace {

bool has_local_files(const QMimeData* mime) {
  return mime && mime->hasFormat("text/uri-list") && !qt_local_paths(mime->data("text/uri-list")).empty();
}

}  // namespace

void TopWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (kind_ == WK_FRAME && client && has_local_files(e->mimeData())) e->acceptProposedAction();
}

void TopWindow::dragMoveEvent(QDragMoveEvent* e) {
  if (kind_ == WK_FRAME && client && has_local_files(e->mimeData())) e->acceptProposedAction();
}

void TopWindow::dropEvent(QDropEvent* e) {
  if (kind_ != WK_FRAME || !client || !e->mimeData()) return;
  std::vector<std::string> paths = qt_local_paths(e->mimeData()->data("text/uri-list"));
  if (!paths.empty() && core_drop_files(client, paths)) e->acceptProposedAction();
}

LONG TopWindow::decoration_border(const ScreenMetrics& m) const {
  if (kind_ == WK_MSGBOX || !(flags & (FCF_SIZEBORDER | FCF_DLGBORDER | FCF_BORDER))) return 0;
  return kind_ == WK_FRAME ? m.size_border : m.dlg_border;
}

LONG TopWindow::decoration_title(const ScreenMetrics& m) const {
  return kind_ != WK_MSGBOX && has_title ? m.titlebar_cy : 0;
}

void TopWindow::tell_core_geometry() {
  if (applying || kind_ == WK_MSGBOX || !isVisible() || isMinimized()) return;
  ScreenMetrics m = metrics_get();
  QRect fg = frameGeometry();
  LONG b = decoration_border(m), t = decoration_title(m);
  LONG cx = width() + 2 * b, cy = height() + 2 * b + t;
  LONG x = fg.x(), y = m.screen_cy - (fg.y() + cy);
  TopGeometry now{x, y, cx, cy};
  if (now == told) return;
  told = now;
  if (now == seen) return;  // the core has it already
  qt_post(h_, WM_DRV_MOVESIZE, MPFROM2SHORT(x, y), MPFROM2SHORT(cx, cy));
}

namespace {

// A window's frame on the screen: its own once the window manager framed it,
// else its content grown by the decoration measured at start.
QRect frame_of(const QWidget* w) {
  QMargins m;
  if (qt_frame_margins(w, &m)) return w->frameGeometry();
  return w->geometry().marginsAdded(qt_known_margins());
}

QMargins g_box_margins;  // the decoration of the last message box framed (GUI thread)

QRect centred_frame(QSize frame, const QWidget* over) {
  const QRect ref = over && over->isVisible() ? frame_of(over) : QGuiApplication::primaryScreen()->geometry();
  return QRect(ref.center() - QPoint(frame.width() / 2, frame.height() / 2), frame);
}

}  // namespace

void TopWindow::show_centred(QWidget* over) {
  adjustSize();
  setFixedSize(size());
  // The content goes where the frame the window manager will draw around it
  // is centred: a frame as the last box had, or as frames had at start (a
  // window of fixed size may lack the resize handle frames have). Once this
  // one is framed, it is centred again by its own frame.
  const QMargins m = g_box_margins.isNull() ? qt_known_margins() : g_box_margins;
  setGeometry(centred_frame(size().grownBy(m), over).marginsRemoved(m));
  show();
  centre_over_ = over;
  // Without a window manager nothing frames it: it is where it belongs.
  if (!qt_window_manager_running()) return;
  centre_clock_.start();
  QTimer::singleShot(0, this, &TopWindow::centre_when_framed);
}

void TopWindow::centre_when_framed() {
  QMargins framed;
  if (!isVisible() || !centre_clock_.isValid()) return;
  if (!qt_frame_margins(this, &framed)) {
    // A loaded window manager may take a while; the box is centred again
    // whenever its frame comes within a few seconds.
    if (centre_clock_.elapsed() < 5000) QTimer::singleShot(10, this, &TopWindow::centre_when_framed);
    else centre_clock_.invalidate();
    return;
  }
  centre_clock_.invalidate();
  g_box_margins = framed;
  const QRect want = centred_frame(frameGeometry().size(), centre_over_);
  const QPoint off = want.topLeft() - frameGeometry().topLeft();
  if (!off.isNull()) setGeometry(geometry().translated(off));
}

void TopWindow::moveEvent(QMoveEvent* e) {
  QDialog::moveEvent(e);
  tell_core_geometry();
  // The first decoration seen: the core keeps the frame's size, the content
  // shrinks to what the decoration leaves.
  if (Mirror::instance()) Mirror::instance()->measure_metrics(this);
}

void TopWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  tell_core_geometry();
}

void TopWindow::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange || applying || kind_ != WK_FRAME) return;
  bool min = isMinimized();
  if (min == applied_min) return;
  applied_min = min;
  qt_post(h_, WM_SYSCOMMAND, MPFROMSHORT(min ? SC_MINIMIZE : SC_RESTORE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

// ---------------------------------------------------------------- ClientWidget

ClientWidget::ClientWidget(HWND h, QWidget* parent) : QWidget(parent), h_(h) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

bool ClientWidget::take_surface(const std::shared_ptr<Surface>& s) {
  if (s != surface_) {
    // Another surface (the window's size changed, or its first drawing):
    // all of it, black until something is drawn.
    surface_ = s;
    update();
  }
  if (!s) return true;
  if (!s->mu.try_lock()) return false;  // a painter draws: its unlock brings another sync
  std::lock_guard<std::mutex> held(s->mu, std::adopt_lock);
  if (!s->has_changed || s->pels.empty()) return true;
  RECTL r = s->changed;
  r.xLeft = std::clamp<LONG>(r.xLeft, 0, s->cx), r.xRight = std::clamp<LONG>(r.xRight, 0, s->cx);
  r.yBottom = std::clamp<LONG>(r.yBottom, 0, s->cy), r.yTop = std::clamp<LONG>(r.yTop, 0, s->cy);
  s->has_changed = false;
  update(QRect(r.xLeft, s->cy - r.yTop, r.xRight - r.xLeft, r.yTop - r.yBottom));
  return true;
}

void ClientWidget::paintEvent(QPaintEvent* e) {
  // The surface's pels go to the screen from where they are (its rows are
  // kept top first, 0x00RRGGBB: an RGB32 image as it stands), while no
  // painter holds it; a painter that does brings another update when done,
  // and what it held is tried again in a moment.
  QPainter p(this);
  const QRect r = e->rect();
  QRect shown;
  if (std::shared_ptr<Surface> s = surface_) {
    if (!s->mu.try_lock()) {
      const QRegion& missed = e->region();
      QTimer::singleShot(1, this, [this, missed] { update(missed); });
      return;
    }
    std::lock_guard<std::mutex> held(s->mu, std::adopt_lock);
    if (!s->pels.empty()) {
      const QImage pels(reinterpret_cast<const uchar*>(s->pels.data()), s->cx, s->cy,
                        static_cast<qsizetype>(s->cx) * 4, QImage::Format_RGB32);
      shown = r & pels.rect();
      if (!shown.isEmpty()) p.drawImage(shown.topLeft(), pels, shown);
    }
  }
  // Black where the surface does not reach (none yet, or a size change on its way).
  for (const QRect& rest : QRegion(r).subtracted(QRegion(shown))) p.fillRect(rest, Qt::black);
}

MPARAM ClientWidget::point(QMouseEvent* e) const {
  QPoint q = e->position().toPoint();
  return MPFROM2SHORT(static_cast<SHORT>(q.x()), static_cast<SHORT>(height() - 1 - q.y()));
}

void ClientWidget::mousePressEvent(QMouseEvent* e) {
  if (!isEnabled()) return;
  press_pos_ = e->position().toPoint();
  pressed_ |= e->button();
  if (e->button() == Qt::LeftButton) qt_post(h_, WM_BUTTON1DOWN, point(e));
  if (e->button() == Qt::RightButton) qt_post(h_, WM_BUTTON2DOWN, point(e));
}

void ClientWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!isEnabled()) return;
  bool was = pressed_ & e->button();
  pressed_ &= ~e->button();
  bool click = was && (e->position().toPoint() - press_pos_).manhattanLength() <= 4;
  if (e->button() == Qt::LeftButton) {
    qt_post(h_, WM_BUTTON1UP, point(e));
    if (click) qt_post(h_, WM_BUTTON1CLICK, point(e));
  }
  if (e->button() == Qt::RightButton) {
    qt_post(h_, WM_BUTTON2UP, point(e));
    if (click) qt_post(h_, WM_BUTTON2CLICK, point(e));
  }
}

void ClientWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!isEnabled()) return;
  if (e->button() == Qt::LeftButton) qt_post(h_, WM_BUTTON1DBLCLK, point(e));
  if (e->button() == Qt::RightButton) qt_post(h_, WM_BUTTON2DBLCLK, point(e));
}

void ClientWidget::wheelEvent(QWheelEvent* e) {
  // Shift turns the wheel sideways; a horizontal wheel is sideways anyway.
  QPoint d = e->angleDelta();
  bool sideways = d.x() != 0 || (e->modifiers() & Qt::ShiftModifier);
  int rotation = d.x() != 0 ? d.x() : d.y();
  if (!isEnabled() || rotation == 0) return;
  qt_post(h_, WM_DRV_WHEEL, MPFROMSHORT(static_cast<SHORT>(std::clamp(rotation, -32768, 32767))),
          MPFROMLONG(sideways ? 1 : 0));
  e->accept();
}

void ClientWidget::keyPressEvent(QKeyEvent* e) {
  USHORT vk = 0;
  switch (e->key()) {
    case Qt::Key_Up: vk = VK_UP; break;
    case Qt::Key_Down: vk = VK_DOWN; break;
    case Qt::Key_Left: vk = VK_LEFT; break;
    case Qt::Key_Right: vk = VK_RIGHT; break;
    case Qt::Key_PageUp: vk = VK_PAGEUP; break;
    case Qt::Key_PageDown: vk = VK_PAGEDOWN; break;
    case Qt::Key_Home: vk = VK_HOME; break;
    case Qt::Key_End: vk = VK_END; break;
    default: QWidget::keyPressEvent(e); return;
  }
  USHORT flags = KC_VIRTUALKEY;
  if (e->modifiers() & Qt::ControlModifier) flags |= KC_CTRL;
  if (e->modifiers() & Qt::ShiftModifier) flags |= KC_SHIFT;
  if (e->modifiers() & Qt::AltModifier) flags |= KC_ALT;
  qt_post(h_, WM_CHAR, MPFROMSHORT(flags), MPFROM2SHORT(0, vk));
  e->accept();
}

void ClientWidget::mouseMoveEvent(QMouseEvent* e) {
  // While a button is held (or the window has the capture) Qt keeps sending
  // moves from outside the widget, so a drag keeps reporting.
  if (!isEnabled()) return;
  qt_post(h_, WM_MOUSEMOVE, point(e));
}

// ---------------------------------------------------------------- Mirror

Mirror::Mirror() {
  g_mirror = this;
  core_set_screen_hook(screen_hook);
  metrics_set_pointer_query(pointer_query);
  qApp->installEventFilter(this);
}

Mirror* Mirror::instance() { return g_mirror; }

void Mirror::schedule() {
  if (scheduled.exchange(true)) return;
  QCoreApplication::postEvent(this, new QEvent(kSyncEvent));
}

bool Mirror::event(QEvent* e) {
  if (e->type() == kSyncEvent) {
    scheduled = false;
    sync();
    return true;
  }
  return QObject::event(e);
}

bool Mirror::eventFilter(QObject* o, QEvent* e) {
  if (qt_help_key(o, e)) return true;
  // Keyboard focus moving between controls tells the core.
  if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
    if (auto* w = qobject_cast<QWidget*>(o)) {
      QVariant v = w->property("lumivu_hwnd");
      if (v.isValid()) {
        auto h = static_cast<HWND>(v.toULongLong());
        qt_post(h, WM_DRV_FOCUS, MPFROMLONG(e->type() == QEvent::FocusIn ? 1 : 0));
      }
    }
  }
  return QObject::eventFilter(o, e);
}

void Mirror::measure_metrics(TopWindow* shown) {
  // Frames only: a window manager may draw a dialog of fixed size without
  // the resize handle a frame has.
  if (metrics_measured_ || !shown || !shown->isVisible() || shown->kind() != WK_FRAME) return;
  QMargins margins;
  if (!qt_frame_margins(shown, &margins)) return;  // no window manager decoration (yet)
  metrics_measured_ = true;
  qt_set_known_margins(margins);
  LONG border, title;
  qt_core_decoration(margins, &border, &title);
  ScreenMetrics m = metrics_get();
  // Usually measured before the program started: nothing to lay out again.
  if (m.size_border == border && m.titlebar_cy == title) return;
  m.size_border = border;
  m.dlg_border = border;
  m.titlebar_cy = title;
  metrics_set(m);
  // Frames made before the decoration was known lay themselves out again,
  // and the screen shows their content at the size that leaves.
  for (auto& [h, top] : tops_) {
    if (!top) continue;
    top->seen = top->told = TopGeometry{};
    if (top->kind() == WK_FRAME) qt_post(h, WM_UPDATEFRAME);
  }
  schedule();
}

void Mirror::take(Snapshot* snap) {
  auto t0 = std::chrono::steady_clock::now();
  CoreLock lk(core().mu);
  auto waited =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
  uint64_t prev = g_max_wait_ns;
  while (static_cast<uint64_t>(waited) > prev &&
         !g_max_wait_ns.compare_exchange_weak(prev, static_cast<uint64_t>(waited))) {
  }
  ++g_takes;
  Core& c = core();
  snap->focus = c.focus;
  snap->capture = c.capture;
  snap->pointer = c.pointer;
  snap->first_frame = c.first_frame;
  for (auto& [h, w] : c.windows) {
    WinSnap& s = snap->wins[h];
    s.h = h;
    s.kind = w->kind;
    s.parent = w->parent;
    s.owner = w->owner;
    s.id = w->id;
    s.style = w->style;
    s.frame_flags = w->frame_flags;
    s.x = w->x, s.y = w->y, s.cx = w->cx, s.cy = w->cy;
    s.text = w->text;
    s.minimized = w->minimized;
    s.maximized = w->maximized;
    s.children = w->children;
    s.font = w->font;
    if (w->kind == WK_MENU) s.menu = w->menu;
    if (w->ctl) {
      s.ctl = std::make_unique<CtlSnap>();
      const ControlState& cs = *w->ctl;
      s.ctl->kind = cs.kind;
      s.ctl->check = cs.check;
      s.ctl->text_limit = cs.text_limit;
      s.ctl->items = cs.items;
      s.ctl->selected = cs.selected;
      s.ctl->top_index = cs.top_index;
      s.ctl->slider = cs.slider;
      s.ctl->sb_pos = cs.sb_pos, s.ctl->sb_first = cs.sb_first, s.ctl->sb_last = cs.sb_last;
      s.ctl->sb_visible = cs.sb_visible;
    }
    if (w->dlg) {
      s.dismissed = w->dlg->dismissed;
      s.default_button = w->dlg->default_button;
    }
    if (w->mb) {
      s.mb_style = w->mb->style;
      s.mb_body = w->mb->body;
      s.mb_answered = w->mb->answered;
    }
    if (w->kind == WK_GENERIC && w->id == FID_CLIENT) {
      s.surface = w->surface;  // null until drawn
      if (!snap->paint_due && shown_locked(w.get()))
        snap->paint_due = w->invalid || (w->surface && !surface_free(*w->surface));
    }
  }
}

void Mirror::sync() {
  Snapshot snap;
  take(&snap);
  const auto now = std::chrono::steady_clock::now();
  if (snap.paint_due) {
    if (!deferring_) deferred_since_ = now;
    deferring_ = true;
    if (now - deferred_since_ < kMaxDeferral) {
      // The painter's unlock brings the next sync; this one is only in case.
      QTimer::singleShot(kDeferralPoll, this, [this] { schedule(); });
      return;
    }
  }
  deferring_ = false;
  apply(snap);
}

namespace {

// The window a top-level belongs over: its owner's top level, or the main frame.
HWND owner_top(const Snapshot& snap, const WinSnap& s) {
  HWND h = s.owner;
  for (int guard = 0; h && guard < 64; ++guard) {
    auto it = snap.wins.find(h);
    if (it == snap.wins.end()) break;
    if (is_top_kind(it->second.kind) && it->second.parent == HWND_DESKTOP) return h;
    h = it->second.parent;
  }
  return snap.first_frame != s.h ? snap.first_frame : 0;
}

bool enabled_tree(const Snapshot& snap, HWND h) {
  for (int guard = 0; h && guard < 64; ++guard) {
    auto it = snap.wins.find(h);
    if (it == snap.wins.end()) return true;
    if (it->second.style & WS_DISABLED) return false;
    h = it->second.parent;
  }
  return true;
}

}  // namespace

void Mirror::apply(Snapshot& snap) {
  // Widgets of windows that are gone.
  for (auto it = tops_.begin(); it != tops_.end();) {
    if (!snap.wins.count(it->first) || !it->second) {
      if (it->second) it->second->deleteLater();
      it = tops_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = children_.begin(); it != children_.end();) {
    if (!snap.wins.count(it->first) || !it->second) {
      if (it->second) it->second->deleteLater();
      menu_shape_.erase(it->first);
      qt_forget_control(it->first);
      it = children_.erase(it);
    } else {
      ++it;
    }
  }
  visited_.clear();
  for (auto& [h, s] : snap.wins) {
    if (s.parent != HWND_DESKTOP || !is_top_kind(s.kind)) continue;
    auto& slot = tops_[h];
    if (!slot) {
      slot = new TopWindow(h, s.kind, s.frame_flags);
      if (s.kind == WK_MSGBOX) qt_build_message_box(slot, s);
    }
    apply_top(slot, s, snap);
  }
  // Children no longer under a shown window (a scroll bar detached to the
  // object window) leave the screen; they come back when re-attached.
  for (auto it = children_.begin(); it != children_.end();) {
    if (visited_.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second) it->second->deleteLater();
    menu_shape_.erase(it->first);
    qt_forget_control(it->first);
    it = children_.erase(it);
  }
  // The pointer: the wait pointer over the whole application while set.
  if (snap.pointer != last_pointer_) {
    if (last_pointer_ == SPTR_WAIT) QApplication::restoreOverrideCursor();
    if (snap.pointer == SPTR_WAIT) QApplication::setOverrideCursor(Qt::WaitCursor);
    last_pointer_ = snap.pointer;
  }
  // The capture: the client keeps the mouse until released.
  QWidget* grabber = QWidget::mouseGrabber();
  QWidget* want = nullptr;
  if (auto it = children_.find(snap.capture); it != children_.end()) want = it->second;
  if (want && grabber != want) want->grabMouse();
  if (!want && grabber && qobject_cast<ClientWidget*>(grabber)) grabber->releaseMouse();
  // The focus the program set (not the one the user just moved).
  if (snap.focus != last_focus_) {
    last_focus_ = snap.focus;
    // The window of the focus becomes the active one too: after a message
    // box or a dialog closes, the window manager may activate another.
    if (auto it = children_.find(snap.focus); it != children_.end() && it->second) {
      QWidget* target = it->second;
      if (!target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
      if (QWidget* top = target->window(); top && top->isVisible() && !top->isActiveWindow())
        top->activateWindow();
    } else if (auto t = tops_.find(snap.focus); t != tops_.end() && t->second) {
      t->second->activateWindow();
    }
  }
}

namespace {

// The window's flags while hidden (a shown window would flicker) and the
// decoration the core counts inside it.
void sync_top_decoration(TopWindow* w, const WinSnap& s, const Snapshot& snap, const ScreenMetrics& m) {
  w->flags = s.frame_flags;
  if (!w->isVisible() && w->windowFlags() != top_flags(s.kind, s.frame_flags))
    w->setWindowFlags(top_flags(s.kind, s.frame_flags));
  if (s.kind == WK_FRAME) {
    w->has_title = false;
    for (HWND c : s.children)
      if (auto it = snap.wins.find(c); it != snap.wins.end() && it->second.id == FID_TITLEBAR) w->has_title = true;
  } else {
    w->has_title = (s.frame_flags & FCF_TITLEBAR) != 0;
  }
  w->border = w->decoration_border(m);
  w->title = w->decoration_title(m);
}

void sync_top_title(TopWindow* w, const WinSnap& s) {
  QString title = qt_plain_text(s.text);
  if (w->windowTitle() != title) w->setWindowTitle(title);
  if (w->kind() == WK_MSGBOX && w->windowTitle().isEmpty()) w->setWindowTitle(" ");
}

// A dialog's control; a static text's mnemonic leads to the control after it.
void sync_dialog_control(QPointer<QWidget>& slot, const WinSnap& cs, const WinSnap& dialog, TopWindow* w,
                         Snapshot& snap, QLabel** pending_label) {
  bool fresh = !slot;
  slot = qt_sync_control(slot, cs, dialog, w, snap);
  if (!fresh || !slot || !cs.ctl) return;
  if (cs.ctl->kind == CTL_STATIC && cs.text.find('~') != std::string::npos) {
    *pending_label = qobject_cast<QLabel*>(slot.data());
  } else if (*pending_label && slot->focusPolicy() != Qt::NoFocus) {
    QLabel* label = *pending_label;
    label->setBuddy(slot);
    label->setText(qt_menu_text(snap.wins[label->property("lumivu_hwnd").toULongLong()].text));
    *pending_label = nullptr;
  }
}

void place_child(QWidget* slot, const WinSnap& cs, QRect r) {
  // A drop-down list's rectangle holds the list it drops too: the closed
  // box keeps its own height at the top.
  if (cs.ctl && cs.ctl->kind == CTL_DROPDOWNLIST) r.setHeight(std::min(r.height(), slot->sizeHint().height()));
  if (slot->geometry() != r) slot->setGeometry(r);
  bool vis = (cs.style & WS_VISIBLE) != 0;
  if (slot->isVisible() != vis || slot->isHidden() == vis) slot->setVisible(vis);
}

// Geometry: applied when the core's changed since the mirror last set it.
void place_top(TopWindow* w, const WinSnap& s, const ScreenMetrics& m, LONG content_cx, LONG content_cy) {
  LONG x = s.x, y = s.y;
  TopGeometry core_geometry{x, y, s.cx, s.cy};
  bool moved_by_program = !(core_geometry == w->seen) && !(core_geometry == w->told);
  w->seen = core_geometry;
  if (s.kind == WK_MSGBOX || !moved_by_program) return;
  w->setMinimumSize(0, 0);
  w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // The core's rectangle is the frame's on the screen: the content goes
  // inside the decoration, the one this window has once it was framed, the
  // one measured at start before (a window manager places a new window's
  // content where it was asked, not its frame).
  QMargins d;
  if (!w->isVisible() || !qt_frame_margins(w, &d)) d = qt_known_margins();
  w->setGeometry(x + d.left(), m.screen_cy - (y + s.cy) + d.top(), content_cx, content_cy);
  if (s.kind == WK_DIALOG) w->setFixedSize(content_cx, content_cy);
  w->told = core_geometry;  // the screen shows the core's now
}

}  // namespace

// Owner: a window of its own kept over the owner's window.
void Mirror::keep_over_owner(TopWindow* w, const WinSnap& s, const Snapshot& snap) {
  HWND over = owner_top(snap, s);
  if (!over || w->kind() == WK_FRAME) return;
  auto it = tops_.find(over);
  if (it == tops_.end() || !it->second) return;
  w->winId();
  it->second->winId();
  if (w->windowHandle() && w->windowHandle()->transientParent() != it->second->windowHandle())
    w->windowHandle()->setTransientParent(it->second->windowHandle());
}

// A frame's menu bar, client (with its surface) or scroll bar; false for a
// child the screen does not show.
bool Mirror::sync_frame_child(TopWindow* w, const WinSnap& frame, const WinSnap& cs, const Snapshot& snap,
                              QPointer<QWidget>& slot, bool enabled) {
  if (cs.id == FID_MENU) {
    if (!slot) slot = new QMenuBar(w);
    apply_menu(w, cs, enabled);
  } else if (cs.id == FID_CLIENT) {
    w->client = cs.h;
    if (!slot) slot = new ClientWidget(cs.h, w);
    auto* client = static_cast<ClientWidget*>(slot.data());
    client->take_surface(cs.surface);
    client->setEnabled(enabled);
  } else if (cs.kind == WK_SCROLLBAR) {
    slot = qt_sync_control(slot, cs, frame, w, snap);
    slot->setEnabled(enabled);
  } else {
    return false;
  }
  return true;
}

void Mirror::sync_children(TopWindow* w, const WinSnap& s, Snapshot& snap, LONG content_cy, bool enabled) {
  // Oldest first: the order the template gave, which is also the tab order
  // and (group boxes below their buttons) the stacking.
  QLabel* pending_label = nullptr;
  for (auto ci = s.children.rbegin(); ci != s.children.rend(); ++ci) {
    HWND c = *ci;
    auto it = snap.wins.find(c);
    if (it == snap.wins.end()) continue;
    WinSnap& cs = it->second;
    visited_.insert(c);
    QPointer<QWidget>& slot = children_[c];
    bool shown = false;
    if (s.kind == WK_FRAME) {
      shown = sync_frame_child(w, s, cs, snap, slot, enabled);
    } else if (s.kind == WK_DIALOG && cs.kind == WK_CONTROL) {
      sync_dialog_control(slot, cs, s, w, snap, &pending_label);
      shown = true;
    }
    if (!shown) {
      children_.erase(c);
      continue;
    }
    if (slot) place_child(slot, cs, qt_child_rect(cs, content_cy, w->border, w->border));
  }
}

// Shown, hidden, minimized or restored as the core has it; a message box
// shows centred over its owner's window.
void Mirror::show_top(TopWindow* w, const WinSnap& s, const Snapshot& snap) {
  bool visible = (s.style & WS_VISIBLE) && !s.dismissed && !s.mb_answered;
  if (s.kind == WK_MSGBOX) visible = !s.mb_answered;
  if (visible && !w->isVisible()) {
    if (s.kind == WK_MSGBOX) {
      auto it = tops_.find(owner_top(snap, s));
      w->show_centred(it != tops_.end() ? it->second.data() : nullptr);
    } else {
      w->show();
    }
    w->raise();
    w->activateWindow();
  } else if (!visible && w->isVisible()) {
    w->hide();
  }
  if (s.kind == WK_FRAME && visible) {
    if (s.minimized && !w->isMinimized()) {
      w->applied_min = true;
      w->showMinimized();
    } else if (!s.minimized && w->isMinimized()) {
      w->applied_min = false;
      w->showNormal();
    }
  }
}

void Mirror::apply_top(TopWindow* w, WinSnap& s, Snapshot& snap) {
  ScreenMetrics m = metrics_get();
  sync_top_decoration(w, s, snap, m);
  sync_top_title(w, s);
  keep_over_owner(w, s, snap);
  // Content: everything but the decoration the window manager draws.
  LONG content_cx = std::max<LONG>(s.cx - 2 * w->border, 1);
  LONG content_cy = std::max<LONG>(s.cy - 2 * w->border - w->title, 1);
  bool enabled = enabled_tree(snap, s.h);
  sync_children(w, s, snap, content_cy, enabled);
  if (s.kind == WK_DIALOG) w->setEnabled(enabled);
  if (s.kind == WK_HELP) qt_sync_help(w);
  // What the mirror sets now is not the user's move, size or minimize.
  w->applying = true;
  place_top(w, s, m, content_cx, content_cy);
  show_top(w, s, snap);
  w->applying = false;
}

namespace {

std::string menu_shape(const std::vector<MenuItem>& items) {
  std::string out;
  for (const MenuItem& m : items) {
    out += std::to_string(m.id) + ":" + m.text + ":" + std::to_string(m.style) + "{" + menu_shape(m.sub) + "}";
  }
  return out;
}

void fill_menu(QMenu* menu, const std::vector<MenuItem>& items, HWND menu_hwnd);

QAction* make_item(QWidget* owner, const MenuItem& m, HWND menu_hwnd) {
  auto* a = new QAction(qt_menu_text(m.text), owner);
  a->setData(static_cast<int>(m.id));
  USHORT id = m.id;
  QObject::connect(a, &QAction::triggered, [id, menu_hwnd] {
    // Chosen: the command goes to the client, unless the program greyed it meanwhile.
    HWND client = 0;
    bool disabled = false;
    {
      CoreLock lk(core().mu);
      Window* mw = core_window(menu_hwnd);
      if (!mw) return;
      std::function<const MenuItem*(const std::vector<MenuItem>&)> find =
          [&](const std::vector<MenuItem>& v) -> const MenuItem* {
        for (const MenuItem& i : v) {
          if (i.id == id && !(i.style & MIS_SEPARATOR)) return &i;
          if (const MenuItem* f = find(i.sub)) return f;
        }
        return nullptr;
      };
      if (const MenuItem* i = find(mw->menu)) disabled = (i->attr & MIA_DISABLED) != 0;
      if (Window* f = core_window(mw->parent))
        for (HWND c : f->children)
          if (Window* cw = core_window(c); cw && cw->id == FID_CLIENT) client = c;
      if (!client) client = mw->owner;
    }
    if (!disabled && client) qt_post(client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  });
  return a;
}

void fill_menu(QMenu* menu, const std::vector<MenuItem>& items, HWND menu_hwnd) {
  for (const MenuItem& m : items) {
    if (m.style & MIS_SEPARATOR) {
      menu->addSeparator();
    } else if (!m.sub.empty()) {
      QMenu* sub = menu->addMenu(qt_menu_text(m.text));
      sub->menuAction()->setData(static_cast<int>(m.id));
      fill_menu(sub, m.sub, menu_hwnd);
    } else {
      menu->addAction(make_item(menu, m, menu_hwnd));
    }
  }
}

void set_attrs(const QList<QAction*>& actions, const std::vector<MenuItem>& items) {
  size_t i = 0;
  for (QAction* a : actions) {
    if (i >= items.size()) break;
    const MenuItem& m = items[i++];
    if (a->isSeparator()) continue;
    bool enabled = !(m.attr & MIA_DISABLED);
    bool checked = (m.attr & MIA_CHECKED) != 0;
    if (a->isEnabled() != enabled) a->setEnabled(enabled);
    if (checked && !a->isCheckable()) a->setCheckable(true);
    if (a->isCheckable() && a->isChecked() != checked) a->setChecked(checked);
    if (a->menu()) set_attrs(a->menu()->actions(), m.sub);
  }
}

}  // namespace

void Mirror::apply_menu(TopWindow* top, const WinSnap& ms, bool enabled) {
  auto* bar = static_cast<QMenuBar*>(children_[ms.h].data());
  (void)top;
  std::string shape = menu_shape(ms.menu);
  if (menu_shape_[ms.h] != shape) {
    menu_shape_[ms.h] = shape;
    bar->clear();
    HWND menu_hwnd = ms.h;
    bar->setProperty("lumivu_menu", QVariant::fromValue<qulonglong>(menu_hwnd));
    for (const MenuItem& m : ms.menu) {
      if (m.sub.empty()) {
        bar->addAction(make_item(bar, m, menu_hwnd));
        continue;
      }
      QMenu* drop = bar->addMenu(qt_menu_text(m.text));
      drop->menuAction()->setData(static_cast<int>(m.id));
      fill_menu(drop, m.sub, menu_hwnd);
      USHORT drop_id = m.id;
      // The item the user highlights, for F1.
      drop->setProperty("lumivu_menu", QVariant::fromValue<qulonglong>(menu_hwnd));
      connect(drop, &QMenu::hovered, [menu_hwnd](QAction* a) {
        if (!a->isSeparator()) qt_post(menu_hwnd, WM_DRV_MENUSELECT, MPFROMSHORT(a->data().toInt()));
      });
      // Opening asks the program for the items' state (WM_INITMENU), applied
      // live; closing tells it (WM_MENUEND).
      connect(drop, &QMenu::aboutToShow,
              [menu_hwnd, drop_id] { qt_post(menu_hwnd, WM_DRV_MENUOPEN, MPFROMSHORT(drop_id)); });
      connect(drop, &QMenu::aboutToHide,
              [menu_hwnd, drop_id] { qt_post(menu_hwnd, WM_DRV_MENUCLOSE, MPFROMSHORT(drop_id)); });
    }
  }
  set_attrs(bar->actions(), ms.menu);
  if (bar->isEnabled() != enabled) bar->setEnabled(enabled);
}
