// Control widgets, their program-side setters and their notifications.
#include "Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Dispatch.h"
#include "Images.h"
#include "Metrics.h"
#include "Windows.h"

namespace gantrel {
namespace {

// A Win32 auto radio button: a click always checks it; the group is cleared by us.
class RadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  // With auto-exclusion off, Qt would toggle a checked button off on a second click. Setting it
  // keeps it checked; the click handler in Connect then clears the rest of the group.
  void nextCheckState() override { setChecked(true); }
};

// Up and down arrows that step a position and write it into their buddy edit.
class UpDown : public QWidget {
 public:
  explicit UpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
      // Tool buttons do not grow by default; expanding both ways lets the two arrows share the
      // whole rectangle given by the template.
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      layout->addWidget(b);
    }
  }
  QToolButton* up;
  QToolButton* down;
};

// An edit tells its window when it receives the keyboard focus, as a Win32 edit
// sends EN_SETFOCUS; a pop-up closing over it (a menu, a drop-down list) gives no notice.
class FocusNotice : public QObject {
 public:
  FocusNotice(HWND control, QObject* parent) : QObject(parent), control_(control) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      if (NodePtr node = Find(control_)) {
        Deliver(node->parent, WM_COMMAND, MAKEWPARAM(node->id, EN_SETFOCUS), reinterpret_cast<LPARAM>(control_));
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  HWND control_;
};

// Tokens start at 1 because AddBinder returns 0 when the control does not exist.
int g_nextBinder = 1;

void StepUpDown(Node& control, int delta) {
  int pos;
  {
    std::lock_guard guard(control.state->lock);
    int lo = std::min(control.state->min, control.state->max);
    int hi = std::max(control.state->min, control.state->max);
    // A minimum above the maximum reverses the arrows: with min 100, max 0 and position 50, the up
    // arrow gives 49. The clamp needs its bounds in ascending order, hence lo and hi.
    if (control.state->min > control.state->max) delta = -delta;
    control.state->pos = std::clamp(control.state->pos + delta, lo, hi);
    pos = control.state->pos;
  }
  // Runs after the lock is released, since it ends in other code that may read this control. The
  // buddy's stored text is already new when the parent gets the scroll message, which is sent even
  // if the position was at its limit.
  if (control.buddy) SetControlText(control.buddy, QString::number(pos));
  NotifyScroll(control, SB_THUMBPOSITION);
}

QWidget* MakeWidget(const SWControlTemplate& row, QWidget* parent) {
  QString text = QString::fromUtf8(row.text ? row.text : "");
  switch (row.kind) {
    case SWC_STATIC: {
      auto* label = new QLabel(text, parent);
      if (row.style & SWS_RIGHT) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (row.style & SWS_CENTER) label->setAlignment(Qt::AlignCenter);
      return label;
    }
    case SWC_GROUPBOX: return new QGroupBox(text, parent);
    case SWC_BUTTON:
    case SWC_DEFBUTTON: {
      auto* button = new QPushButton(text, parent);
      // Qt makes push buttons in a dialog auto-default, so Enter would press whichever has the
      // focus. Turning this off leaves Enter to the SWC_DEFBUTTON.
      button->setAutoDefault(false);
      button->setDefault(row.kind == SWC_DEFBUTTON);
      return button;
    }
    case SWC_CHECKBOX: return new QCheckBox(text, parent);
    case SWC_PUSHCHECK: {
      auto* button = new QPushButton(text, parent);
      button->setCheckable(true);
      button->setAutoDefault(false);
      return button;
    }
    case SWC_RADIO: {
      auto* radio = new RadioButton(text, parent);
      // Qt's own exclusion covers all radio buttons under one parent widget, but a dialog may hold
      // several groups there. UncheckGroupSiblings does it by group number instead.
      radio->setAutoExclusive(false);
      return radio;
    }
    case SWC_EDIT: {
      auto* edit = new QLineEdit(text, parent);
      edit->setReadOnly(row.style & SWS_READONLY);
      // The validator restricts what is typed to digits up to the largest int; text set by the
      // program is not filtered. The edit owns it.
      if (row.style & SWS_NUMBER) edit->setValidator(new QIntValidator(0, 2147483647, edit));
      return edit;
    }
    case SWC_TEXTBOX: {
      auto* box = new QPlainTextEdit(text, parent);
      box->setReadOnly(true);
      return box;
    }
    case SWC_UPDOWN: return new UpDown(parent);
    case SWC_TRACKBAR:
      return new QSlider(row.style & SWS_VERTICAL ? Qt::Vertical : Qt::Horizontal, parent);
    case SWC_PROGRESS: {
      auto* bar = new QProgressBar(parent);
      if (row.style & SWS_VERTICAL) bar->setOrientation(Qt::Vertical);
      return bar;
    }
    case SWC_COMBOBOX: return new QComboBox(parent);
    case SWC_LISTVIEW: {
      auto* view = new QTreeView(parent);
      view->setRootIsDecorated(false);
      view->setUniformRowHeights(true);
      return view;
    }
    case SWC_TREEVIEW: {
      auto* tree = new QTreeWidget(parent);
      tree->setHeaderHidden(true);
      return tree;
    }
    case SWC_TAB: return new QTabBar(parent);
    case SWC_ICON: {
      auto* label = new QLabel(parent);
      // Text that is not a decimal number converts to icon id 0.
      label->setPixmap(IconPixmap(text.toUInt()));
      return label;
    }
  }
  return new QWidget(parent);
}

void SetStateFromTemplate(Node& node, const SWControlTemplate& row) {
  std::lock_guard guard(node.state->lock);
  node.state->text = QString::fromUtf8(row.text ? row.text : "");
  node.state->enabled = !(row.style & SWS_DISABLED);
  node.state->visible = !(row.style & SWS_HIDDEN);
  // No entry is selected until the program or the operator picks one; 0 would mean the first
  // entry.
  if (row.kind == SWC_COMBOBOX || row.kind == SWC_TAB) node.state->pos = -1;
}

void UncheckGroupSiblings(Node& radio) {
  NodePtr window = Find(radio.parent);
  if (!window) return;
  for (HWND h : window->children) {
    NodePtr other = Find(h);
    if (!other || other.get() == &radio || other->control != SWC_RADIO) continue;
    if (other->radioGroup != radio.radioGroup) continue;
    // Goes through the silent setter, so the parent hears only of the button that was clicked, not
    // of those being cleared.
    SetControlCheck(h, 0);
  }
}

void Connect(const NodePtr& node) {
  HWND h = node->hwnd;
  QWidget* w = node->widget;
  auto with = [h](auto action) {
    return [h, action](auto... args) {
      if (NodePtr n = Find(h)) action(*n, args...);
    };
  };
  switch (node->control) {
    case SWC_BUTTON:
    case SWC_DEFBUTTON:
      QObject::connect(static_cast<QPushButton*>(w), &QPushButton::clicked,
                       with([](Node& n, bool) { NotifyCommand(n, BN_CLICKED); }));
      break;
    case SWC_CHECKBOX:
    case SWC_PUSHCHECK:
    case SWC_RADIO:
      QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, with([](Node& n, bool checked) {
                         {
                           std::lock_guard guard(n.state->lock);
                           n.state->check = checked ? BST_CHECKED : BST_UNCHECKED;
                         }
                         if (n.control == SWC_RADIO) UncheckGroupSiblings(n);
                         NotifyCommand(n, BN_CLICKED);
                       }));
      break;
    case SWC_EDIT:
      w->installEventFilter(new FocusNotice(h, w));
      QObject::connect(static_cast<QLineEdit*>(w), &QLineEdit::textEdited, with([](Node& n, const QString& text) {
                         {
                           std::lock_guard guard(n.state->lock);
                           n.state->text = text;
                         }
                         NotifyCommand(n, EN_CHANGE);
                       }));
      break;
    case SWC_UPDOWN: {
      auto* updown = static_cast<UpDown*>(w);
      QObject::connect(updown->up, &QToolButton::clicked, with([](Node& n, bool) { StepUpDown(n, 1); }));
      QObject::connect(updown->down, &QToolButton::clicked, with([](Node& n, bool) { StepUpDown(n, -1); }));
      break;
    }
    case SWC_TRACKBAR:
      QObject::connect(static_cast<QSlider*>(w), &QSlider::valueChanged, with([](Node& n, int value) {
                         {
                           std::lock_guard guard(n.state->lock);
                           n.state->pos = value;
                         }
                         NotifyScroll(n, TB_THUMBTRACK);
                       }));
      break;
    case SWC_COMBOBOX:
      QObject::connect(static_cast<QComboBox*>(w), &QComboBox::currentIndexChanged, with([](Node& n, int index) {
                         {
                           std::lock_guard guard(n.state->lock);
                           n.state->pos = index;
                         }
                         NotifyCommand(n, CBN_SELCHANGE);
                       }));
      break;
    case SWC_TAB:
      QObject::connect(static_cast<QTabBar*>(w), &QTabBar::currentChanged, with([](Node& n, int index) {
                         {
                           std::lock_guard guard(n.state->lock);
                           n.state->pos = index;
                         }
                         NMHDR header{n.hwnd, n.id, TCN_SELCHANGE};
                         NotifyHeader(n, header);
                       }));
      break;
    default:
      break;
  }
}

void RefreshCombo(QComboBox* combo, const QStringList& items, int selection) {
  bool same = combo->count() == items.size();
  for (int i = 0; same && i < items.size(); ++i) same = combo->itemText(i) == items[i];
  // The list is rebuilt only when an entry differs. Rebuilding disturbs the current index, so the
  // selection is set afterwards in either case; -1 clears it.
  if (!same) {
    combo->clear();
    combo->addItems(items);
  }
  combo->setCurrentIndex(selection);
}

}  // namespace

NodePtr CreateControl(Node& window, const SWControlTemplate& row, int radioGroup) {
  auto node = std::make_shared<Node>();
  node->parent = window.hwnd;
  node->id = row.id;
  node->control = row.kind;
  node->style = row.style;
  node->radioGroup = radioGroup;
  SetStateFromTemplate(*node, row);
  Register(node);
  QWidget* widget = MakeWidget(row, ClientWidget(window));
  widget->setGeometry(ScaleRect(row.x, row.y, row.cx, row.cy));
  if (row.kind == SWC_GROUPBOX) widget->lower();
  node->widget = widget;
  window.children.push_back(node->hwnd);
  if (row.id != 0) AddItem(window, row.id, node->hwnd);
  Refresh(*node);
  Connect(node);
  return node;
}

// Wraps a widget that already exists and leaves its look alone: no template state is applied and
// no refresh is made. The kind must match the widget's real class, because Connect casts by it
// without a check.
NodePtr AdoptControl(Node& window, DWORD id, SWControlKind kind, QWidget* widget) {
  auto node = std::make_shared<Node>();
  node->parent = window.hwnd;
  node->id = id;
  node->control = kind;
  Register(node);
  node->widget = widget;
  window.children.push_back(node->hwnd);
  if (id != 0) AddItem(window, id, node->hwnd);
  Connect(node);
  return node;
}

void Refresh(Node& control) {
  QWidget* w = control.widget;
  if (!w) return;
  // The fields are copied one by one because the state contains its own lock. Working from the
  // copy means no lock is held during Qt calls, and items and position belong together.
  ControlState snapshot;
  {
    std::lock_guard guard(control.state->lock);
    snapshot.text = control.state->text;
    snapshot.check = control.state->check;
    snapshot.enabled = control.state->enabled;
    snapshot.visible = control.state->visible;
    snapshot.pos = control.state->pos;
    snapshot.min = control.state->min;
    snapshot.max = control.state->max;
    snapshot.items = control.state->items;
  }
  // Without this, setting a value here would look like an operator's action and send the parent a
  // notification.
  QSignalBlocker block(w);
  w->setEnabled(snapshot.enabled);
  // A window takes only its enabled flag and title from the state; its visibility is not touched
  // here.
  if (control.kind != NodeKind::Control) {
    w->setWindowTitle(snapshot.text);
    return;
  }
  w->setVisible(snapshot.visible);
  switch (control.control) {
    case SWC_STATIC: static_cast<QLabel*>(w)->setText(snapshot.text); break;
    case SWC_GROUPBOX: static_cast<QGroupBox*>(w)->setTitle(snapshot.text); break;
    case SWC_BUTTON:
    case SWC_DEFBUTTON: static_cast<QPushButton*>(w)->setText(snapshot.text); break;
    case SWC_CHECKBOX:
    case SWC_PUSHCHECK:
    case SWC_RADIO: {
      auto* button = static_cast<QAbstractButton*>(w);
      button->setText(snapshot.text);
      button->setChecked(snapshot.check == BST_CHECKED);
      break;
    }
    case SWC_EDIT: {
      auto* edit = static_cast<QLineEdit*>(w);
      // Setting equal text would still move the cursor to the end, which would disturb an operator
      // in the middle of typing.
      if (edit->text() != snapshot.text) edit->setText(snapshot.text);
      break;
    }
    case SWC_TEXTBOX: {
      auto* box = static_cast<QPlainTextEdit*>(w);
      if (box->toPlainText() != snapshot.text) box->setPlainText(snapshot.text);
      break;
    }
    case SWC_TRACKBAR: {
      auto* slider = static_cast<QSlider*>(w);
      // The range must come first, since the slider clamps values to its current one: with Qt's
      // initial 0 to 99, a position of 300 set before a range of 0 to 500 would end as 99.
      slider->setRange(snapshot.min, snapshot.max);
      slider->setValue(snapshot.pos);
      break;
    }
    case SWC_PROGRESS: {
      auto* bar = static_cast<QProgressBar*>(w);
      bar->setRange(snapshot.min, snapshot.max);
      bar->setValue(snapshot.pos);
      break;
    }
    case SWC_COMBOBOX: RefreshCombo(static_cast<QComboBox*>(w), snapshot.items, snapshot.pos); break;
    default: break;
  }
}

namespace {

template <typename Change>
void ChangeState(HWND control, Change change, bool notifyEdit = false) {
  NodePtr node = Find(control);
  if (!node) return;
  {
    std::lock_guard guard(node->state->lock);
    change(*node->state);
  }
  // The flag is captured by value because this lambda may run after the caller has returned. The
  // change itself has finished by now, which is why the setters can capture by reference.
  RunOn(control, [notifyEdit](Node& n) {
    Refresh(n);
    if (notifyEdit && n.control == SWC_EDIT) NotifyCommand(n, EN_CHANGE);
  });
}

}  // namespace

void SetControlText(HWND control, const QString& text) {
  ChangeState(control, [&](ControlState& s) { s.text = text; }, true);
}

void SetControlCheck(HWND control, DWORD check) {
  ChangeState(control, [&](ControlState& s) { s.check = check ? BST_CHECKED : BST_UNCHECKED; });
}

void SetControlEnabled(HWND control, bool enabled) {
  ChangeState(control, [&](ControlState& s) { s.enabled = enabled; });
}

void SetControlVisible(HWND control, bool visible) {
  ChangeState(control, [&](ControlState& s) { s.visible = visible; });
}

void SetControlRange(HWND control, int min, int max) {
  ChangeState(control, [&](ControlState& s) {
    s.min = min;
    s.max = max;
    // Keeps the position inside the new range: 80 becomes 50 when the range shrinks to 0..50. A
    // reversed range is valid, so the ends are sorted for std::clamp.
    s.pos = std::clamp(s.pos, std::min(min, max), std::max(min, max));
  });
}

void SetControlPos(HWND control, int pos) {
  // Set the range before the position: 80 set while the range is 0..50 is stored as 50, and
  // widening the range later does not bring 80 back.
  ChangeState(control, [&](ControlState& s) { s.pos = std::clamp(pos, std::min(s.min, s.max), std::max(s.min, s.max)); });
}

void NotifyCommand(Node& control, WORD code) {
  // A handler may close the window, so this reference keeps the node alive until the call ends.
  // The binders are copied because one of them may add or remove binders during the loop. They run
  // before the parent is told, so bound data is current in its handler.
  NodePtr keep = Find(control.hwnd);
  auto binders = control.binders;
  for (auto& [token, binder] : binders) binder();
  Deliver(control.parent, WM_COMMAND, MAKEWPARAM(control.id, code), reinterpret_cast<LPARAM>(control.hwnd));
}

void NotifyScroll(Node& control, WORD code) {
  NodePtr keep = Find(control.hwnd);
  auto binders = control.binders;
  for (auto& [token, binder] : binders) binder();
  // Read after the binders have run, in case one of them moved the control.
  int pos;
  {
    std::lock_guard guard(control.state->lock);
    pos = control.state->pos;
  }
  UINT msg = (control.style & SWS_VERTICAL) || control.control == SWC_UPDOWN ? WM_VSCROLL : WM_HSCROLL;
  // The position travels in 16 bits: -1 arrives as 65535, so a handler expecting negative values
  // must cast the high word to a signed short.
  Deliver(control.parent, msg, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(control.hwnd));
}

LRESULT NotifyHeader(Node& control, NMHDR& header) {
  NodePtr keep = Find(control.hwnd);
  return Deliver(control.parent, WM_NOTIFY, control.id, reinterpret_cast<LPARAM>(&header));
}

void UserSetText(Node& control, const QString& text) {
  if (control.control != SWC_EDIT || !control.widget || !control.widget->isEnabled()) return;
  auto* edit = static_cast<QLineEdit*>(control.widget.data());
  if (edit->isReadOnly()) return;
  {
    QSignalBlocker block(edit);
    edit->setText(text);
  }
  // setText never emits textEdited, so it is raised by hand to take the same path as typing. The
  // text is read back from the edit because a length limit may have shortened it.
  emit edit->textEdited(edit->text());
}

void UserClick(Node& control) {
  QWidget* w = control.widget;
  if (!w || !w->isEnabled()) return;
  // The up-down is a plain widget holding two buttons, so the cast below would fail; a click on it
  // counts as the up arrow.
  if (control.control == SWC_UPDOWN) {
    StepUpDown(control, 1);
    return;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) button->click();
}

void UserSetPos(Node& control, int pos) {
  QWidget* w = control.widget;
  if (!w || !w->isEnabled()) return;
  // Signals stay unblocked, so the parent is notified as for an operator's move. Qt signals only
  // real changes, so setting the current position again sends nothing.
  if (auto* slider = qobject_cast<QSlider*>(w)) slider->setValue(pos);
  if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentIndex(pos);
  if (auto* tabs = qobject_cast<QTabBar*>(w)) tabs->setCurrentIndex(pos);
}

int AddBinder(HWND control, std::function<void()> binder) {
  NodePtr node = Find(control);
  if (!node) return 0;
  int token = g_nextBinder++;
  node->binders.emplace_back(token, std::move(binder));
  return token;
}

void RemoveBinder(HWND control, int token) {
  NodePtr node = Find(control);
  // A control that is already gone is no error, so a bound object may outlive its window; an
  // unknown token removes nothing.
  if (!node) return;
  std::erase_if(node->binders, [token](const auto& entry) { return entry.first == token; });
}

}  // namespace gantrel
