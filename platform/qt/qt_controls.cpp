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
#include <iterator>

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
    QObject::connect(slider, &QSlider::sliderReleased,
                     [this, h] { qt_post(h, WM_DRV_SLIDERDROP, MPFROMLONG(slider->sliderPosition() * spacing)); });
    if (style & SLS_BUTTONSRIGHT) {
      for (int i = 0; i < 2; ++i) {
        auto* b = new QToolButton(this);
        b->setArrowType(i == 0 ? Qt::LeftArrow : Qt::RightArrow);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        const int step = i == 0 ? -1 : 1;
        QObject::connect(b, &QToolButton::clicked, [this, h, step] {
          qt_post(h, WM_DRV_SLIDER, MPFROMLONG(std::max(slider->value() + step, 0)));
        });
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
  LONG spacing = 1;             // pixels between increments in the core's model of the shaft

 private:
  void place() {
    int text_h = labels_.empty() ? 0 : fontMetrics().height();
    int shaft_h = std::max(height() - text_h, 1);
    if (bar) shaft_h = std::min(shaft_h, std::max(bar->sizeHint().height(), 1));
    int button_w = arrows_.empty() ? 0 : std::min(shaft_h, 20);
    int shaft_w = std::max(width() - 2 * button_w, 1);
    shaft()->setGeometry(0, 0, shaft_w, shaft_h);
    for (size_t i = 0; i < arrows_.size(); ++i)
      arrows_[i]->setGeometry(shaft_w + static_cast<int>(i) * button_w, (shaft_h - button_w) / 2, button_w,
                              button_w);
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
  if (face.contains("Sans")) f.setStyleHint(QFont::SansSerif);
  else if (face.contains("Roman") || face.contains("Times") || face.contains("Serif"))
    f.setStyleHint(QFont::Serif);
  else if (face.contains("Courier") || face.contains("Mono")) f.setStyleHint(QFont::TypeWriter);
  else f.setStyleHint(QFont::SansSerif);
  return f;
}

namespace {

// ---- one create and one sync function per control kind

QWidget* create_static(const WinSnap& s, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setWordWrap(s.cy > 2 * l->fontMetrics().height());
  return l;
}

void sync_static(QWidget* w, const WinSnap& s, const WinSnap&) {
  auto* l = static_cast<QLabel*>(w);
  // '~' marks a mnemonic only where the label leads to a control.
  QString text = l->buddy() ? qt_menu_text(s.text) : qt_plain_text(s.text);
  Qt::Alignment a = (s.style & SS_CENTER) ? Qt::AlignHCenter | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
  if (l->alignment() != a) l->setAlignment(a);
  if (l->text() != text) l->setText(text);
}

QWidget* create_group_box(const WinSnap&, QWidget* parent) {
  auto* g = new QGroupBox(parent);
  g->lower();  // below the buttons it groups
  return g;
}

void sync_group_box(QWidget* w, const WinSnap& s, const WinSnap&) {
  auto* g = static_cast<QGroupBox*>(w);
  if (g->title() != qt_plain_text(s.text)) g->setTitle(qt_plain_text(s.text));
}

QWidget* create_push_button(const WinSnap& s, QWidget* parent) {
  auto* b = new QPushButton(parent);
  // The default button pressed without the focus was pressed by Enter in
  // another control: that control keeps the focus. A mnemonic takes the
  // focus to its button, as a click does.
  QObject::connect(b, &QPushButton::clicked, [h = s.h, b] {
    qt_post(h, WM_DRV_PRESS, MPFROMLONG(b->isDefault() && !b->hasFocus() ? 1 : 0));
  });
  return b;
}

void sync_push_button(QWidget* w, const WinSnap& s, const WinSnap& top) {
  auto* b = static_cast<QPushButton*>(w);
  if (QString text = qt_menu_text(s.text); b->text() != text) b->setText(text);
  bool def = top.default_button == s.h;
  if (b->isDefault() != def) b->setDefault(def);
  b->setAutoDefault(true);
}

QWidget* create_radio_button(const WinSnap& s, QWidget* parent) {
  auto* b = new QRadioButton(parent);
  b->setAutoExclusive(false);  // the core unchecks the group
  QObject::connect(b, &QRadioButton::clicked, [h = s.h] { qt_post(h, WM_DRV_PRESS); });
  return b;
}

QWidget* create_check_box(const WinSnap& s, QWidget* parent) {
  auto* b = new QCheckBox(parent);
  QObject::connect(b, &QCheckBox::clicked, [h = s.h] { qt_post(h, WM_DRV_PRESS); });
  return b;
}

// Radio buttons and check boxes show the core's check, not their own toggle.
void sync_checkable(QWidget* w, const WinSnap& s, const WinSnap&) {
  auto* b = static_cast<QAbstractButton*>(w);
  if (QString text = qt_menu_text(s.text); b->text() != text) b->setText(text);
  QSignalBlocker block(b);
  const bool checked = s.ctl->check != 0;
  if (b->isChecked() != checked) b->setChecked(checked);
}

QWidget* create_entry_field(const WinSnap& s, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  QObject::connect(e, &QLineEdit::textEdited, [h = s.h](const QString& t) {
    std::string typed = t.toStdString();
    g_entries[h].pending.push_back(typed);
    qt_post(h, WM_DRV_TYPE, MPFROMP(qt_keep_text(typed)));
  });
  return e;
}

void sync_entry_field(QWidget* w, const WinSnap& s, const WinSnap&) {
  auto* e = static_cast<QLineEdit*>(w);
  e->setMaxLength(s.ctl->text_limit);
  e->setReadOnly((s.style & ES_READONLY) != 0);
  // The user's typing comes back from the core in order; only a text the
  // program set replaces what is in the field.
  EntryState& st = g_entries[s.h];
  auto seen = std::find(st.pending.begin(), st.pending.end(), s.text);
  if (seen != st.pending.end()) {
    st.pending.erase(st.pending.begin(), seen + 1);
  } else if (st.pending.empty() && e->text() != qt_text(s.text)) {
    QSignalBlocker block(e);
    e->setText(qt_text(s.text));
  }
}

// Whether a list widget's `count` texts (`text_at(i)`) are the core's items.
template <class TextAt>
bool same_items(int count, const std::vector<std::string>& items, TextAt text_at) {
  bool same = count == static_cast<int>(items.size());
  for (int i = 0; same && i < count; ++i) same = text_at(i) == qt_text(items[static_cast<size_t>(i)]);
  return same;
}

QWidget* create_list_box(const WinSnap& s, QWidget* parent) {
  return new ListBox(s.h, (s.style & LS_MULTIPLESEL) != 0, parent);
}

void sync_list_box(QWidget* w, const WinSnap& s, const WinSnap&) {
  auto* l = static_cast<QListWidget*>(w);
  const CtlSnap& c = *s.ctl;
  QSignalBlocker block(l);
  if (!same_items(l->count(), c.items, [l](int i) { return l->item(i)->text(); })) {
    l->clear();
    for (const std::string& t : c.items) l->addItem(qt_text(t));
  }
  for (int i = 0; i < l->count(); ++i) {
    bool sel = i < static_cast<int>(c.selected.size()) && c.selected[static_cast<size_t>(i)];
    if (l->item(i)->isSelected() != sel) l->item(i)->setSelected(sel);
    if (sel && !(s.style & LS_MULTIPLESEL) && l->currentRow() != i)
      l->setCurrentRow(i, QItemSelectionModel::NoUpdate);
  }
}

QWidget* create_drop_down_list(const WinSnap& s, QWidget* parent) {
  auto* b = new QComboBox(parent);
  QObject::connect(b, &QComboBox::activated,
                   [h = s.h](int i) { qt_post(h, WM_DRV_LISTSEL, MPFROMSHORT(i), MPFROMLONG(1)); });
  return b;
}

void sync_drop_down_list(QWidget* w, const WinSnap& s, const WinSnap&) {
  auto* b = static_cast<QComboBox*>(w);
  const CtlSnap& c = *s.ctl;
  QSignalBlocker block(b);
  if (!same_items(b->count(), c.items, [b](int i) { return b->itemText(i); })) {
    b->clear();
    for (const std::string& t : c.items) b->addItem(qt_text(t));
    // The dropped list shows its longest entry whole.
    b->view()->setMinimumWidth(b->view()->sizeHintForColumn(0) + 2 * b->view()->frameWidth());
  }
  int sel = -1;
  for (size_t i = 0; i < c.selected.size(); ++i)
    if (c.selected[i]) sel = static_cast<int>(i);
  if (b->currentIndex() != sel) b->setCurrentIndex(sel);
}

QWidget* create_slider(const WinSnap& s, QWidget* parent) { return new SliderBox(s.h, s.style, parent); }

// The box itself keeps its focus policy and stays enabled: its shaft (the
// slider or the read-only bar) takes both.
void sync_slider(QWidget* w, const WinSnap& s, const WinSnap&) {
  auto* box = static_cast<SliderBox*>(w);
  const SliderState& sl = s.ctl->slider;
  const bool enabled = !(s.style & WS_DISABLED);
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
}

QWidget* create_scroll_bar(const WinSnap& s, QWidget* parent) {
  return make_scroll_bar(s.h, s.cx >= s.cy, parent);
}

void sync_scroll_bar(QWidget* w, const WinSnap& s, const WinSnap&) {
  auto* sb = static_cast<QScrollBar*>(w);
  const CtlSnap& c = *s.ctl;
  QSignalBlocker block(sb);
  int lo = std::min(c.sb_first, c.sb_last), hi = std::max(c.sb_first, c.sb_last);
  sb->setRange(lo, hi);
  if (c.sb_visible > 0) sb->setPageStep(c.sb_visible);
  if (!sb->isSliderDown() && sb->value() != c.sb_pos) sb->setValue(c.sb_pos);
}

// ---- the table of kinds

// Where a kind's keyboard focus and enabled state are set.
enum ControlFocus {
  FOCUS_NONE,      // never focused: texts, group boxes, scroll bars
  FOCUS_TAB_STOP,  // by Tab on a tab stop, else by a click
  FOCUS_INNER,     // by the kind's sync, on the widget inside its box
};

struct ControlSlots {
  ControlKind kind;
  QWidget* (*create)(const WinSnap& s, QWidget* parent);           // a new widget for the control
  void (*sync)(QWidget* w, const WinSnap& s, const WinSnap& top);  // shows the core's state
  ControlFocus focus;
};

constexpr ControlSlots CONTROL_SLOTS[] = {
    {CTL_STATIC, create_static, sync_static, FOCUS_NONE},
    {CTL_GROUPBOX, create_group_box, sync_group_box, FOCUS_NONE},
    {CTL_PUSHBUTTON, create_push_button, sync_push_button, FOCUS_TAB_STOP},
    {CTL_RADIOBUTTON, create_radio_button, sync_checkable, FOCUS_TAB_STOP},
    {CTL_AUTORADIOBUTTON, create_radio_button, sync_checkable, FOCUS_TAB_STOP},
    {CTL_CHECKBOX, create_check_box, sync_checkable, FOCUS_TAB_STOP},
    {CTL_AUTOCHECKBOX, create_check_box, sync_checkable, FOCUS_TAB_STOP},
    {CTL_ENTRYFIELD, create_entry_field, sync_entry_field, FOCUS_TAB_STOP},
    {CTL_LISTBOX, create_list_box, sync_list_box, FOCUS_TAB_STOP},
    {CTL_DROPDOWNLIST, create_drop_down_list, sync_drop_down_list, FOCUS_TAB_STOP},
    {CTL_SLIDER, create_slider, sync_slider, FOCUS_INNER},
    {CTL_SCROLLBAR, create_scroll_bar, sync_scroll_bar, FOCUS_NONE},
};

// The table is indexed by kind: every row sits at its own kind's place.
constexpr bool slots_in_kind_order() {
  for (size_t i = 0; i < std::size(CONTROL_SLOTS); ++i)
    if (static_cast<size_t>(CONTROL_SLOTS[i].kind) != i) return false;
  return true;
}
static_assert(slots_in_kind_order() && std::size(CONTROL_SLOTS) == static_cast<size_t>(CTL_SCROLLBAR) + 1);

// A kind outside the table (a core state never set up) has no widget.
const ControlSlots* control_slots(ControlKind kind) {
  const auto i = static_cast<size_t>(kind);
  return i < std::size(CONTROL_SLOTS) ? &CONTROL_SLOTS[i] : nullptr;
}

}  // namespace

QWidget* qt_sync_control(QWidget* w, const WinSnap& s, const WinSnap& top, QWidget* parent, const Snapshot& snap) {
  (void)snap;
  if (!s.ctl) return w;
  const ControlSlots* kind = control_slots(s.ctl->kind);
  if (!kind) return w;
  if (!same_kind(w, kind->kind)) {
    delete w;
    w = kind->create(s, parent);
    tag(w, s.h, kind->kind);
    if (kind->focus == FOCUS_NONE) w->setFocusPolicy(Qt::NoFocus);
    else if (kind->focus == FOCUS_TAB_STOP)
      w->setFocusPolicy((s.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    w->show();
  }
  // A font given as a presentation parameter, applied when it changes.
  if (QString want = QString::fromStdString(s.font); w->property("lumivu_font").toString() != want) {
    w->setProperty("lumivu_font", want);
    if (!s.font.empty()) w->setFont(qt_font_of(s.font, QApplication::font()));
  }
  bool enabled = !(s.style & WS_DISABLED);
  if (kind->focus != FOCUS_INNER && w->isEnabled() != enabled) w->setEnabled(enabled);
  kind->sync(w, s, top);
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
