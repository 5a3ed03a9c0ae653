// The process main() of the viewer with a screen: QApplication on the main
// thread (the GUI thread), the program's main on a second thread (the window
// thread); when the program's main returns, the process exits with its status.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QFontMetrics>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/core/program_entry.h"
#include "platform/qt/qt_backend.h"

namespace {

bool have_display() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return (x && *x) || (wl && *wl) || (platform && *platform);
}

// The window manager's decoration, from a small window of the frames' kind
// shown for a moment, so that the program's first frame is laid out with it.
// Where no window manager runs there is none to measure.
void measure_decoration(ScreenMetrics& m) {
  if (!qt_window_manager_running()) return;  // nothing decorates a window
  QWidget probe(nullptr, Qt::Window);
  probe.setWindowTitle(" ");
  probe.resize(48, 32);
  // Out of sight where the window manager allows it; framed all the same.
  probe.move(-2000, -2000);
  probe.show();
  QElapsedTimer clock;
  clock.start();
  auto decorated = [&] {
    QMargins margins;
    if (!qt_frame_margins(&probe, &margins)) return false;
    qt_set_known_margins(margins);
    qt_core_decoration(margins, &m.size_border, &m.titlebar_cy);
    m.dlg_border = m.size_border;
    return true;
  };
  bool exposed = false;
  while (clock.elapsed() < 2000) {
    QCoreApplication::processEvents();
    if (decorated()) break;
    if (!exposed && probe.windowHandle() && probe.windowHandle()->isExposed()) {
      exposed = true;
      clock.restart();
    }
    // A reparenting window manager frames a window before it maps it.
    if (exposed && clock.elapsed() > 50) break;
    QThread::msleep(2);
  }
  probe.hide();
}

// What the screen measures before any window exists, the decoration with it.
void measure_screen() {
  ScreenMetrics m = metrics_get();
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    m.screen_cx = s->geometry().width();
    m.screen_cy = s->geometry().height();
  }
  // The menu bar's width, for a frame that must show all of it: each item
  // its text and a pad, the bar a pad of its own (one item against two).
  QMenuBar bar;
  bar.addMenu("File");
  m.menu_cy = bar.sizeHint().height();
  const int one = bar.sizeHint().width();
  bar.addMenu("File");
  const int item = bar.sizeHint().width() - one;
  QFontMetrics menu_font(bar.font());
  for (int c = 0x20; c < 0x7F; ++c)
    m.text_advance[static_cast<size_t>(c - 0x20)] =
        static_cast<uint8_t>(std::clamp(menu_font.horizontalAdvance(QChar(c)), 1, 255));
  // Two pels an item for what rounding each letter apart may lose.
  m.menu_item_pad = std::max(item - menu_font.horizontalAdvance("File"), 0) + 2;
  m.menu_bar_pad = std::max(one - item, 0);
  int extent = qt_scroll_bar_style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  m.vscroll_cx = extent;
  m.hscroll_cy = extent;
  m.titlebar_cy = 0;
  m.size_border = 0;
  m.dlg_border = 0;
  // A dialog unit from the width the letters really take on average (the
  // font's own average figure is often narrower than its text).
  QFontMetrics fm(QApplication::font());
  const int letters = fm.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  m.char_cx = std::max((letters + 26) / 52, 4);
  m.char_cy = std::max(fm.height(), 8);
  measure_decoration(m);
  metrics_set(m);
}

// The taskbar's name and picture of every window: the class the window
// manager sees (WM_CLASS "lumivu", the desktop entry's StartupWMClass) and
// the icon the executable carries as a Qt resource, when it has one.
void set_program_identity() {
  QApplication::setApplicationName("lumivu");
  QGuiApplication::setDesktopFileName("lumivu");
  QIcon icon;
  for (int size : {48, 128, 256}) {
    QString file = QString(":/lumivu/icons/lumivu-%1.png").arg(size);
    if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
  }
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

std::atomic<int> g_status{0};

}  // namespace

int main(int argc, char** argv) {
  if (int status = lumivu_help_or_version(argc, argv); status >= 0) return status;
  if (!have_display()) {
    std::fprintf(stderr,
                 "lumivu: no display (DISPLAY is not set). Run it in a graphical session, or without one under a\n"
                 "virtual X server: ./run --xvfb [FILE...] (uses xvfb-run), or xvfb-run -a %s [FILE...].\n",
                 argc > 0 ? argv[0] : "lumivu");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  set_program_identity();
  measure_screen();
  core_use_real_clock();
  new Mirror;
  qt_install_clipboard();
  // QApplication took its own options out of argv; the rest stay the bytes
  // they were (a file name need not be valid UTF-8).
  int pargc = argc;
  std::vector<std::string> args(argv, argv + argc);
  std::thread program([args, pargc] {
    {
      CoreLock lk(core().mu);
      core_set_program_thread(std::this_thread::get_id());
    }
    std::vector<std::string> own = args;
    std::vector<char*> pargv;
    for (auto& a : own) pargv.push_back(a.data());
    pargv.push_back(nullptr);
    int status;
    try {
      status = lumivu_main(pargc, pargv.data());
    } catch (const ProgramExit& e) {
      status = e.status;
    }
    g_status = status;
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
  });
  program.detach();
  app.exec();
  // The program's permanent threads end with the process.
  std::fflush(nullptr);
  std::_Exit(g_status.load());
}
