// The help window on the screen (the panel's title and text beside the
// contents list, links between panels), and F1: in a menu for the
// highlighted item, elsewhere in a frame for the window itself.
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/core/help.h"
#include "qt_backend.h"

namespace {

// The body's lines as HTML: paragraphs, "- " list items, [[N|text]] links.
QString inline_html(const std::string& line) {
  QString out;
  size_t pos = 0;
  while (pos < line.size()) {
    // A link counts only when a bar lies between the brackets. In "See [[12|Keys]]." open is 4,
    // bar 8 and close 13, so the target is "12", the text "Keys", and the scan resumes at 15 with
    // the full stop. Without a whole link ahead, the rest of the line goes out as escaped text.
    size_t open = line.find("[[", pos);
    size_t close = open == std::string::npos ? std::string::npos : line.find("]]", open);
    size_t bar = close == std::string::npos ? std::string::npos : line.find('|', open);
    if (open == std::string::npos || close == std::string::npos || bar == std::string::npos || bar > close) {
      out += QString::fromStdString(line.substr(pos)).toHtmlEscaped();
      break;
    }
    out += QString::fromStdString(line.substr(pos, open - pos)).toHtmlEscaped();
    QString target = QString::fromStdString(line.substr(open + 2, bar - open - 2)).trimmed();
    QString text = QString::fromStdString(line.substr(bar + 1, close - bar - 1)).trimmed().toHtmlEscaped();
    out += "<a href=\"" + target + "\">" + text + "</a>";
    pos = close + 2;
  }
  return out;
}

// Goes through the body line by line, holding back the current paragraph until something ends it.
// A paragraph and a list are never open together: each closes the other before it begins, which
// keeps the tags in order.
QString body_html(const std::string& body) {
  QString html;
  QString para;
  bool in_list = false;
  auto end_para = [&] {
    if (!para.isEmpty()) html += "<p>" + para + "</p>";
    para.clear();
  };
  auto end_list = [&] {
    if (in_list) html += "</ul>";
    in_list = false;
  };
  size_t start = 0;
  // With <= an empty body still gives one blank line, and start then passes the size and ends the
  // loop.
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t") == std::string::npos) {
      end_para();
      end_list();
    } else if (line.rfind("- ", 0) == 0) {
      end_para();
      if (!in_list) html += "<ul>";
      in_list = true;
      html += "<li>" + inline_html(line.substr(2)) + "</li>";
    } else {
      if (in_list) end_list();
      // Successive text lines flow into one paragraph, joined by a space where the line break was.
      if (!para.isEmpty()) para += ' ';
      para += inline_html(line);
    }
  }
  end_para();
  end_list();
  return html;
}

// Shows one help view and never changes panel by itself: a click only posts the wanted panel's
// number, and the text changes when show_view is next handed a view.
class HelpPane : public QWidget {
 public:
  HelpPane(HWND h, QWidget* parent) : QWidget(parent), h_(h) {
    auto* split = new QSplitter(this);
    contents_ = new QListWidget(split);
    auto* right = new QWidget(split);
    heading_ = new QLabel(right);
    QFont f = heading_->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    heading_->setFont(f);
    heading_->setWordWrap(true);
    text_ = new QTextBrowser(right);
    // The targets are panel numbers, not documents: the browser must not load them itself, only
    // report the click.
    text_->setOpenLinks(false);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(8, 4, 4, 4);
    rl->addWidget(heading_);
    rl->addWidget(text_, 1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(split);
    // Links and contents entries go to the core, which shows the panel.
    QObject::connect(text_, &QTextBrowser::anchorClicked, [this](const QUrl& url) {
      // A target that is not a whole number is ignored.
      bool ok = false;
      int panel = url.toString().toInt(&ok);
      if (ok) qt_post(h_, WM_DRV_HELPLINK, MPFROMSHORT(panel));
    });
    // itemClicked comes from the user's mouse only, so the row show_view selects does not post a
    // link back.
    QObject::connect(contents_, &QListWidget::itemClicked, [this](QListWidgetItem* item) {
      qt_post(h_, WM_DRV_HELPLINK, MPFROMSHORT(item->data(Qt::UserRole).toInt()));
    });
  }

  void show_view(const HelpView& v) {
    // Syncs also come for unrelated changes; setting the same text again would throw the reader
    // back to its top.
    if (v.serial == serial_ && contents_->count() == static_cast<int>(v.contents.size())) return;
    serial_ = v.serial;
    if (contents_->count() != static_cast<int>(v.contents.size())) {
      contents_->clear();
      for (auto& [id, text] : v.contents) {
        auto* item = new QListWidgetItem(QString::fromStdString(text), contents_);
        // The panel number travels with the entry: the click handler posts it and the loop below
        // finds the current row by it.
        item->setData(Qt::UserRole, static_cast<int>(id));
      }
    }
    for (int i = 0; i < contents_->count(); ++i)
      if (contents_->item(i)->data(Qt::UserRole).toInt() == v.panel) contents_->setCurrentRow(i);
    heading_->setText(qt_plain_text(v.panel_title));
    text_->setHtml(body_html(v.body));
  }

 private:
  HWND h_;
  QListWidget* contents_;
  QLabel* heading_;
  QTextBrowser* text_;
  // A start value no ordinary serial equals, so the first view is not taken for one already shown.
  uint64_t serial_ = UINT64_MAX;
};

// Climbs from a menu to the nearest parent carrying the core's menu handle. apply_menu sets it on
// the bar and its drop-down menus, so a nested submenu finds it on the drop-down it hangs from; 0
// if there is none.
HWND menu_hwnd_of(QObject* o) {
  for (; o; o = o->parent()) {
    QVariant v = o->property("lumivu_menu");
    if (v.isValid()) return static_cast<HWND>(v.toULongLong());
  }
  return 0;
}

}  // namespace

void qt_sync_help(TopWindow* w) {
  HelpView view;
  // Without a view to show, the window stays as it is.
  if (!help_window_view(w->hwnd(), &view)) return;
  auto* pane = w->findChild<HelpPane*>();
  if (!pane) {
    pane = new HelpPane(w->hwnd(), w);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(pane);
  }
  pane->show_view(view);
}

// Called from the application's event filter for every event, so the type is checked before the
// cast to a key event. True swallows the key; false lets it go its usual way.
bool qt_help_key(QObject* o, QEvent* e) {
  if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F1) return false;
  // In an open menu: the highlighted item's panel, then the menus close.
  if (auto* menu = qobject_cast<QMenu*>(o)) {
    HWND h = menu_hwnd_of(menu);
    if (!h) return false;
    QAction* a = menu->activeAction();
    // 0 stands for no item: nothing highlighted, or a separator.
    USHORT id = a && !a->isSeparator() ? static_cast<USHORT>(a->data().toInt()) : 0;
    // The id is read and posted before the popups close, since closing loses the highlight.
    qt_post(h, WM_DRV_HELPKEY, MPFROMSHORT(id));
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    return true;
  }
  // Elsewhere in a main window: help for the window itself.
  auto* widget = qobject_cast<QWidget*>(o);
  // The filter also sees the key on its way through the native window object, which is no QWidget;
  // that pass is let through.
  auto* top = widget ? qobject_cast<TopWindow*>(widget->window()) : nullptr;
  if (!top || top->kind() != WK_FRAME) return false;
  auto* bar = top->findChild<QMenuBar*>();
  HWND h = bar ? menu_hwnd_of(bar) : 0;
  if (!h) return false;
  QAction* a = bar->activeAction();
  qt_post(h, WM_DRV_HELPKEY, MPFROMSHORT(a ? a->data().toInt() : 0));
  return true;
}
