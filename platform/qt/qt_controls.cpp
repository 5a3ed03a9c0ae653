// Dialog controls and message boxes on the screen: each core control kind as
// a Qt widget kept in step with the core's state; what the user does goes
// back as the core's own input messages, handled on the dialog's thread.
#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "qt_backend.h"

namespace {

void tag(QWidget* w, HWND h, ControlKind kind) {
  w->setProperty("lumivu_hwnd", QVariant::fromValue<qulonglong>(h));
  w->setProperty("lumivu_kind", static_cast<int>(kind));
}

bool same_kind(QWidget* w, ControlKind kind) {
  return w && w->property("lumivu_kind").isValid() && w->property("lumivu_kind").toInt() == static_cast<int>(kind);
}

// Entry fields: texts typed and posted but not yet seen back from the core.
struct EntryState {
  std::deque<std::string> pending;
};
std::map<HWND, EntryState> g_entries;

// A slider with its scale texts under the shaft and, with SLS_BUTTONSRIGHT,
// two arrow buttons at the right end. A key, a click on the shaft or an arrow
// puts the arm at rest at once (SLN_CHANGE); a drag reports its track and one
// change when the arm is released. A read-only slider only shows how far
// something got: it is drawn as a progress bar, which nobody takes for a
// control to drag.
class SliderBox : public QWidget {
 public:
  SliderBox(HWND h, ULONG style, QWidget* parent) : QWidget(parent) {
    Qt::Orientation o = (style & SLS_VERTICAL) ? Qt::Vertical : Qt::Horizontal;
    if (style & SLS_READONLY) {
      bar = new QProgressBar(this);
      bar->setOrientation(o);
      bar->setTextVisible(false);
      tag(bar, h, CTL_SLIDER);
      return;
    }
    slider = new QSlider(o, this);
    tag(slider, h, CTL_SLIDER);
    setFocusProxy(slider);  // the focus the program gives the control goes to the shaft
    QObject::connect(slider, &QSlider::actionTriggered, [this, h](int action) {
      if (action == QAbstractSlider::SliderMove) return;  // a drag: sliderMoved reports it
      qt_post(h, WM_DRV_SLIDER, MPFROMLONG(slider->sliderPosition()));
    });
    QObject::connect(slider, &QSlider::sliderMoved,
                     [this, h](int v) { qt_post(h, WM_DRV_SLIDERTRACK, MPFROMLONG(v * spacing)); });
    QObject::connect(slider, &QSlider::sliderReleased, [this, h] {
      qt_post(h, WM_DRV_SLIDERDROP, MPFROMLONG(slider->sliderPosition() * spacing));
    });
    if (style & SLS_BUTTONSRIGHT) {
      for (int i = 0; i < 2; ++i) {
        auto* b = new QToolButton(this);
        b->setArrowType(i == 0 ? Qt::LeftArrow : Qt::RightArrow);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        const int step = i == 0 ? -1 : 1;
        QObject::connect(b, &QToolButton::clicked,
                         [this, h, step] { qt_post(h, WM_DRV_SLIDER, MPFROMLONG(std::max(slider->value() + step, 0))); });
        arrows_.push_back(b);
      }
    }
  }
  QWidget* shaft() const { return slider ? static_cast<QWidget*>(slider) : bar; }
  void set_texts(const std::map<int, std::string>& texts, int count) {
    if (texts == texts_ && count == count_) return;
    texts_ = texts;
    count_ = count;
    for (QLabel* l : labels_) delete l;
    labels_.clear();
    for (auto& [pos, t] : texts) {
      auto* l = new QLabel(qt_plain_text(t), this);
      l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      l->setProperty("lumivu_scale_pos", pos);
      l->show();
      labels_.push_back(l);
    }
    place();
  }
  void resizeEvent(QResizeEvent*) override { place(); }

  QSlider* slider = nullptr;    // a slider the user moves
  QProgressBar* bar = nullptr;  // or a read-only one
  LONG spacing = 1;  // pixels between increments in the core's model of the shaft

 private:
  void place() {
    int text_h = labels_.empty() ? 0 : fontMetrics().height();
    int shaft_h = std::max(height() - text_h, 1);
    if (bar) shaft_h = std::min(shaft_h, std::max(bar->sizeHint().height(), 1));
    int button_w = arrows_.empty() ? 0 : std::min(shaft_h, 20);
    int shaft_w = std::max(width() - 2 * button_w, 1);
    shaft()->setGeometry(0, 0, shaft_w, shaft_h);
    for (size_t i = 0; i < arrows_.size(); ++i)
      arrows_[i]->setGeometry(shaft_w + static_cast<int>(i) * button_w, (shaft_h - button_w) / 2, button_w, button_w);
    // The arm's travel: the shaft less half an arm at each end (a bar's is all of it).
    int arm = slider ? style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider) : 0;
    int span = std::max(shaft_w - arm, 1);
    for (QLabel* l : labels_) {
      int pos = l->property("lumivu_scale_pos").toInt();
      int x = arm / 2 + (count_ > 1 ? span * pos / (count_ - 1) : 0);
      int w = fontMetrics().horizontalAdvance(l->text()) + 4;
      l->setGeometry(std::clamp(x - w / 2, 0, std::max(shaft_w - w, 0)), height() - text_h, w, text_h);
    }
  }
  std::map<int, std::string> texts_;
  int count_ = -1;
  std::vector<QLabel*> labels_;
  std::vector<QToolButton*> arrows_;
};

// A list box as the core's list: the keyboard moves the selection (a focus
// that only puts the cursor on an item selects nothing), and Enter on an item
// is the list's own (LN_ENTER): it never also presses the dialog's default
// button, so Enter on a directory opens it instead of ending the dialog.
class ListBox : public QListWidget {
 public:
  ListBox(HWND h, bool multiple, QWidget* parent) : QListWidget(parent), h_(h), multiple_(multiple) {
    setSelectionMode(multiple ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    QObject::connect(this, &QListWidget::itemClicked, [this](QListWidgetItem* item) {
      qt_post(h_, WM_DRV_LISTSEL, MPFROMSHORT(row(item)), MPFROMLONG(item->isSelected() ? 1 : 0));
    });
    QObject::connect(this, &QListWidget::itemDoubleClicked,
                     [this](QListWidgetItem* item) { qt_post(h_, WM_DRV_LISTENTER, MPFROMSHORT(row(item))); });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      if (currentRow() >= 0) {
        qt_post(h_, WM_DRV_LISTENTER, MPFROMSHORT(currentRow()));
        e->accept();
        return;
      }
      QListWidget::keyPressEvent(e);
      return;
    }
    int before = currentRow();
    bool was_selected = currentItem() && currentItem()->isSelected();
    QListWidget::keyPressEvent(e);
    int now = currentRow();
    if (now < 0) return;
    bool selected = currentItem()->isSelected();
    // A single-selection list selects where the cursor moves; a multiple one
    // reports the item whose selection the key toggled.
    if (!multiple_ && now != before) qt_post(h_, WM_DRV_LISTSEL, MPFROMSHORT(now), MPFROMLONG(1));
    if (multiple_ && now == before && selected != was_selected)
      qt_post(h_, WM_DRV_LISTSEL, MPFROMSHORT(now), MPFROMLONG(selected ? 1 : 0));
  }

 private:
  HWND h_;
  bool multiple_;
};

void post_scroll(HWND sb, bool horizontal, USHORT code, SHORT pos) {
  HWND owner;
  ULONG id;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(sb);
    if (!w) return;
    owner = w->owner;
    id = w->id;
  }
  qt_post(owner, horizontal ? WM_HSCROLL : WM_VSCROLL, MPFROMSHORT(id), MPFROM2SHORT(pos, code));
}

QScrollBar* make_scroll_bar(HWND h, bool horizontal, QWidget* parent) {
  auto* sb = new QScrollBar(horizontal ? Qt::Horizontal : Qt::Vertical, parent);
  sb->setStyle(qt_scroll_bar_style());
  QObject::connect(sb, &QScrollBar::actionTriggered, [sb, h, horizontal](int action) {
    SHORT pos = static_cast<SHORT>(sb->sliderPosition());
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: post_scroll(h, horizontal, SB_LINEUP, 0); break;
      case QAbstractSlider::SliderSingleStepAdd: post_scroll(h, horizontal, SB_LINEDOWN, 0); break;
      case QAbstractSlider::SliderPageStepSub: post_scroll(h, horizontal, SB_PAGEUP, 0); break;
      case QAbstractSlider::SliderPageStepAdd: post_scroll(h, horizontal, SB_PAGEDOWN, 0); break;
      case QAbstractSlider::SliderMove: post_scroll(h, horizontal, SB_SLIDERTRACK, pos); return;
      default: return;
    }
    post_scroll(h, horizontal, SB_ENDSCROLL, 0);
  });
  QObject::connect(sb, &QScrollBar::sliderReleased, [sb, h, horizontal] {
    post_scroll(h, horizontal, SB_SLIDERPOSITION, static_cast<SHORT>(sb->sliderPosition()));
    post_scroll(h, horizontal, SB_ENDSCROLL, 0);
  });
  return sb;
}

// Radio buttons and check boxes show the core's check, not their own toggle.
template <class B>
void sync_check(B* b, const CtlSnap& c) {
  QSignalBlocker block(b);
  if (b->isChecked() != (c.check != 0)) b->setChecked(c.check != 0);
}

}  // namespace

void qt_forget_control(HWND h) { g_entries.erase(h); }

QStyle* qt_scroll_bar_style() {
  // Plain bevels: a frame's scroll bar is drawn again at every scroll step,
  // and the default style's gradients cost more than the step itself.
  static QStyle* style = [] {
    QStyle* s = QStyleFactory::create("Windows");
    return s ? s : QApplication::style();
  }();
  return style;
}

QFont qt_font_of(const std::string& pres_param, const QFont& base) {
  QFont f = base;
  QString param = QString::fromStdString(pres_param);
  int dot = static_cast<int>(param.indexOf('.'));
  bool ok = false;
  int points = dot > 0 ? param.left(dot).toInt(&ok) : 0;
  if (ok && points > 0 && points < 200) f.setPointSize(points);
  QStringList words = param.mid(dot + 1).split(' ', Qt::SkipEmptyParts);
  while (!words.isEmpty() && (words.last() == "Bold" || words.last() == "Italic")) {
    if (words.last() == "Bold") f.setBold(true);
    else f.setItalic(true);
    words.removeLast();
  }
  QString face = words.join(' ');
  if (face.isEmpty()) return f;
  f.setFamily(face);
  // Where the face is not installed, the closest one of its kind.
  if (face.contains("Sans"))
    f.setStyleHint(QFont::SansSerif);
  else if (face.contains("Roman") || face.contains("Times") || face.contains("Serif"))
    f.setStyleHint(QFont::Serif);
  else if (face.contains("Courier") || face.contains("Mono"))
    f.setStyleHint(QFont::TypeWriter);
  else
    f.setStyleHint(QFont::SansSerif);
  return f;
}

QWidget* qt_sync_control(QWidget* w, const WinSnap& s, const WinSnap& top, QWidget* parent, const Snapshot& snap) {
  (void)snap;
  if (!s.ctl) return w;
  const CtlSnap& c = *s.ctl;
  HWND h = s.h;
  QString text = qt_menu_text(s.text);
  if (!same_kind(w, c.kind)) {
    delete w;
    w = nullptr;
    switch (c.kind) {
      case CTL_STATIC: {
        auto* l = new QLabel(parent);
        l->setWordWrap(s.cy > 2 * l->fontMetrics().height());
        w = l;
        break;
      }
      case CTL_GROUPBOX:
        w = new QGroupBox(parent);
        break;
      case CTL_PUSHBUTTON: {
        auto* b = new QPushButton(parent);
        // The default button pressed without the focus was pressed by Enter in
        // another control: that control keeps the focus. A mnemonic takes the
        // focus to its button, as a click does.
        QObject::connect(b, &QPushButton::clicked, [h, b] {
          qt_post(h, WM_DRV_PRESS, MPFROMLONG(b->isDefault() && !b->hasFocus() ? 1 : 0));
        });
        w = b;
        break;
      }
      case CTL_RADIOBUTTON:
      case CTL_AUTORADIOBUTTON: {
        auto* b = new QRadioButton(parent);
        b->setAutoExclusive(false);
        QObject::connect(b, &QRadioButton::clicked, [h] { qt_post(h, WM_DRV_PRESS); });
        w = b;
        break;
      }
      case CTL_CHECKBOX:
      case CTL_AUTOCHECKBOX: {
        auto* b = new QCheckBox(parent);
        QObject::connect(b, &QCheckBox::clicked, [h] { qt_post(h, WM_DRV_PRESS); });
        w = b;
        break;
      }
      case CTL_ENTRYFIELD: {
        auto* e = new QLineEdit(parent);
        QObject::connect(e, &QLineEdit::textEdited, [h](const QString& t) {
          std::string typed = t.toStdString();
          g_entries[h].pending.push_back(typed);
          qt_post(h, WM_DRV_TYPE, MPFROMP(qt_keep_text(typed)));
        });
        w = e;
        break;
      }
      case CTL_LISTBOX:
        w = new ListBox(h, (s.style & LS_MULTIPLESEL) != 0, parent);
        break;
      case CTL_DROPDOWNLIST: {
        auto* b = new QComboBox(parent);
        QObject::connect(b, &QComboBox::activated, [h](int i) { qt_post(h, WM_DRV_LISTSEL, MPFROMSHORT(i), MPFROMLONG(1)); });
        w = b;
        break;
      }
      case CTL_SLIDER:
        w = new SliderBox(h, s.style, parent);
        break;
      case CTL_SCROLLBAR:
        w = make_scroll_bar(h, s.cx >= s.cy, parent);
        break;
    }
    tag(w, h, c.kind);
    bool tab = (s.style & WS_TABSTOP) != 0;
    if (c.kind == CTL_STATIC || c.kind == CTL_GROUPBOX || c.kind == CTL_SCROLLBAR)
      w->setFocusPolicy(Qt::NoFocus);
    else if (c.kind != CTL_SLIDER)
      w->setFocusPolicy(tab ? Qt::StrongFocus : Qt::ClickFocus);
    if (c.kind == CTL_GROUPBOX) w->lower();
    w->show();
  }
  // A font given as a presentation parameter, applied when it changes.
  if (QString want = QString::fromStdString(s.font); w->property("lumivu_font").toString() != want) {
    w->setProperty("lumivu_font", want);
    if (!s.font.empty()) w->setFont(qt_font_of(s.font, QApplication::font()));
  }
  bool enabled = !(s.style & WS_DISABLED);
  if (w->isEnabled() != enabled && c.kind != CTL_SLIDER) w->setEnabled(enabled);
  switch (c.kind) {
    case CTL_STATIC: {
      auto* l = static_cast<QLabel*>(w);
      // '~' marks a mnemonic only where the label leads to a control.
      if (!l->buddy()) text = qt_plain_text(s.text);
      Qt::Alignment a = (s.style & SS_CENTER) ? Qt::AlignHCenter | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
      if (l->alignment() != a) l->setAlignment(a);
      if (l->text() != text) l->setText(text);
      break;
    }
    case CTL_GROUPBOX: {
      auto* g = static_cast<QGroupBox*>(w);
      if (g->title() != qt_plain_text(s.text)) g->setTitle(qt_plain_text(s.text));
      break;
    }
    case CTL_PUSHBUTTON: {
      auto* b = static_cast<QPushButton*>(w);
      if (b->text() != text) b->setText(text);
      bool def = top.default_button == h;
      if (b->isDefault() != def) b->setDefault(def);
      b->setAutoDefault(true);
      break;
    }
    case CTL_RADIOBUTTON:
    case CTL_AUTORADIOBUTTON: {
      auto* b = static_cast<QRadioButton*>(w);
      if (b->text() != text) b->setText(text);
      sync_check(b, c);
      break;
    }
    case CTL_CHECKBOX:
    case CTL_AUTOCHECKBOX: {
      auto* b = static_cast<QCheckBox*>(w);
      if (b->text() != text) b->setText(text);
      sync_check(b, c);
      break;
    }
    case CTL_ENTRYFIELD: {
      auto* e = static_cast<QLineEdit*>(w);
      e->setMaxLength(c.text_limit);
      e->setReadOnly((s.style & ES_READONLY) != 0);
      // The user's typing comes back from the core in order; only a text the
      // program set replaces what is in the field.
      EntryState& st = g_entries[h];
      auto seen = std::find(st.pending.begin(), st.pending.end(), s.text);
      if (seen != st.pending.end()) st.pending.erase(st.pending.begin(), seen + 1);
      else if (st.pending.empty() && e->text() != qt_text(s.text)) {
        QSignalBlocker block(e);
        e->setText(qt_text(s.text));
      }
      break;
    }
    case CTL_LISTBOX: {
      auto* l = static_cast<QListWidget*>(w);
      QSignalBlocker block(l);
      bool same = l->count() == static_cast<int>(c.items.size());
      for (int i = 0; same && i < l->count(); ++i) same = l->item(i)->text() == qt_text(c.items[static_cast<size_t>(i)]);
      if (!same) {
        l->clear();
        for (const std::string& t : c.items) l->addItem(qt_text(t));
      }
      for (int i = 0; i < l->count(); ++i) {
        bool sel = i < static_cast<int>(c.selected.size()) && c.selected[static_cast<size_t>(i)];
        if (l->item(i)->isSelected() != sel) l->item(i)->setSelected(sel);
        if (sel && !(s.style & LS_MULTIPLESEL) && l->currentRow() != i) l->setCurrentRow(i, QItemSelectionModel::NoUpdate);
      }
      break;
    }
    case CTL_DROPDOWNLIST: {
      auto* b = static_cast<QComboBox*>(w);
      QSignalBlocker block(b);
      bool same = b->count() == static_cast<int>(c.items.size());
      for (int i = 0; same && i < b->count(); ++i) same = b->itemText(i) == qt_text(c.items[static_cast<size_t>(i)]);
      if (!same) {
        b->clear();
        for (const std::string& t : c.items) b->addItem(qt_text(t));
        // The dropped list shows its longest entry whole.
        b->view()->setMinimumWidth(b->view()->sizeHintForColumn(0) + 2 * b->view()->frameWidth());
      }
      int sel = -1;
      for (size_t i = 0; i < c.selected.size(); ++i)
        if (c.selected[i]) sel = static_cast<int>(i);
      if (b->currentIndex() != sel) b->setCurrentIndex(sel);
      break;
    }
    case CTL_SLIDER: {
      auto* box = static_cast<SliderBox*>(w);
      const SliderState& sl = c.slider;
      int n = sl.incr[sl.primary];
      if (QProgressBar* b = box->bar) {
        b->setRange(0, std::max(n - 1, 0));
        if (b->value() != sl.arm) b->setValue(sl.arm);
        b->setFocusPolicy(Qt::NoFocus);
        b->setEnabled(enabled);
      } else {
        QSlider* q = box->slider;
        box->spacing = std::max<LONG>(core_slider_spacing(sl), 1);
        QSignalBlocker block(q);
        q->setRange(0, std::max(n - 1, 0));
        q->setPageStep(1);
        bool ticks = std::any_of(sl.ticks.begin(), sl.ticks.end(), [](const auto& t) { return t.second > 0; });
        q->setTickPosition(ticks ? QSlider::TicksBelow : QSlider::NoTicks);
        q->setTickInterval(1);
        if (!q->isSliderDown() && q->value() != sl.arm) q->setValue(sl.arm);
        q->setFocusPolicy((s.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        q->setEnabled(enabled);
      }
      box->set_texts(sl.scale_texts, n);
      break;
    }
    case CTL_SCROLLBAR: {
      auto* sb = static_cast<QScrollBar*>(w);
      QSignalBlocker block(sb);
      int lo = std::min(c.sb_first, c.sb_last), hi = std::max(c.sb_first, c.sb_last);
      sb->setRange(lo, hi);
      if (c.sb_visible > 0) sb->setPageStep(c.sb_visible);
      if (!sb->isSliderDown() && sb->value() != c.sb_pos) sb->setValue(c.sb_pos);
      break;
    }
  }
  return w;
}

// ---------------------------------------------------------------- message boxes

namespace {

const char* button_text(ULONG mbid) {
  switch (mbid) {
    case MBID_OK: return "OK";
    case MBID_CANCEL: return "Cancel";
    case MBID_ABORT: return "&Abort";
    case MBID_RETRY: return "&Retry";
    case MBID_IGNORE: return "&Ignore";
    case MBID_YES: return "&Yes";
    case MBID_NO: return "&No";
    case MBID_HELP: return "Help";
    case MBID_ENTER: return "Enter";
    default: return "?";
  }
}

}  // namespace

void qt_build_message_box(TopWindow* box, const WinSnap& s) {
  auto* outer = new QVBoxLayout(box);
  auto* row = new QHBoxLayout;
  QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
  switch (s.mb_style & 0x00F0) {
    case MB_ICONHAND: icon = QStyle::SP_MessageBoxCritical; break;
    case MB_ICONEXCLAMATION: icon = QStyle::SP_MessageBoxWarning; break;
    case MB_ICONQUESTION: icon = QStyle::SP_MessageBoxQuestion; break;
    case MB_ICONASTERISK: icon = QStyle::SP_MessageBoxInformation; break;
    default: break;
  }
  if (icon != QStyle::SP_CustomBase) {
    auto* pic = new QLabel(box);
    int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    pic->setPixmap(box->style()->standardIcon(icon).pixmap(size, size));
    pic->setAlignment(Qt::AlignTop);
    pic->setObjectName("icon");
    row->addWidget(pic);
  }
  auto* text = new QLabel(qt_text(s.mb_body), box);
  text->setTextFormat(Qt::PlainText);  // a file name is never markup
  text->setWordWrap(true);
  text->setMinimumWidth(240);
  text->setObjectName("text");
  row->addWidget(text, 1);
  outer->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  HWND h = s.h;
  bool first = true;
  for (ULONG id : msgbox_buttons(s.mb_style)) {
    auto* b = new QPushButton(QString::fromLatin1(button_text(id)), box);
    b->setAutoDefault(true);
    if (first) b->setDefault(true);
    first = false;
    QObject::connect(b, &QPushButton::clicked, [h, id] { core_answer_message_box(h, id); });
    buttons->addWidget(b);
  }
  buttons->addStretch();
  outer->addLayout(buttons);
}
