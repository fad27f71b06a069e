// The report list over QTreeView and the cell model.
#include <SWListView.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QMainWindow>
#include <QTreeView>
#include <cstdarg>

#include <SWMenu.h>
#include <SWResources.h>

#include "Controls.h"
#include "Dispatch.h"
#include "Images.h"
#include "Keys.h"
#include "ListModel.h"
#include "Text.h"
#include "Windows.h"

using namespace gantrel;

// The cells, and the selection and focus as last seen on the GUI thread, for
// readers on any thread. Work posted for the list holds it weakly.
struct SWListView::Shared {
  // Reached through m_pModel on the calling thread as well as from work on the GUI thread.
  ListModel model;
  mutable std::mutex lock;
  // One flag per row as of the last sync, which the constructor sets up; lock guards this and
  // focused.
  std::vector<bool> selected;
  int focused = -1;
  // For the GUI thread. It turns null by itself when Qt destroys the view, which can happen before
  // the list object goes.
  QPointer<QTreeView> view;
};

namespace {

#define LVS_SINGLESEL 0x0004u

// Reports key presses on the list as LVN_KEYDOWN before the view acts on them. It stores the
// handle and looks the node up at each press, so a list already closed reports nothing.
class KeyFilter : public QObject {
 public:
  explicit KeyFilter(HWND list, QObject* parent) : QObject(parent), list_(list) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    NodePtr node = Find(list_);
    if (!node) return false;
    // A named object, so that it lives through NotifyHeader; a temporary would be gone before the
    // handler runs.
    KeyStateScope scope(key->modifiers());
    NMLVKEYDOWN notice{{list_, node->id, LVN_KEYDOWN}, VirtualKey(key->key()), 0};
    NotifyHeader(*node, notice.hdr);
    // False lets the view handle the key as well, so arrows still move the selection.
    return false;
  }

 private:
  HWND list_;
};

// Draws a cell's level bar in the grey-text colour over the window colour.
class LevelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    int level = index.data(kLevelRole).toInt();
    QStyledItemDelegate::paint(painter, option, index);
    // A negative level means that the cell has no bar; the base class has then already drawn all
    // of it.
    if (level < 0) return;
    QRect cell = option.rect.adjusted(2, 2, -2, -2);
    if (cell.width() <= 2) return;
    painter->fillRect(cell, option.palette.base());
    // The width is divided before it is multiplied, so a bar grows in whole steps: in an area 100
    // wide a step is 6, level 8 draws 48 and level 16 draws 96. Levels above 16 draw as 16.
    painter->fillRect(QRect(cell.left(), cell.top(), cell.width() / 16 * std::min(level, 16), cell.height()),
                      option.palette.color(QPalette::Disabled, QPalette::Text));
  }
};

void NotifyItemChanged(HWND list, int item, UINT oldState, UINT newState) {
  // Looked up for every notice, because the handler of an earlier one may have closed the window.
  NodePtr node = Find(list);
  if (!node) return;
  NMLISTVIEW notice{};
  notice.hdr = {list, node->id, LVN_ITEMCHANGED};
  notice.iItem = item;
  notice.uOldState = oldState;
  notice.uNewState = newState;
  notice.uChanged = LVIF_STATE;
  NotifyHeader(*node, notice.hdr);
}

// A width >= 0 in pixels; LVSCW_AUTOSIZE fits the cells; LVSCW_AUTOSIZE_USEHEADER fits the
// title, and the last column then fills the header.
void FitColumn(QTreeView* view, ListModel& model, int column, int width) {
  if (!view || column < 0 || column >= model.Columns()) return;
  QHeaderView* header = view->header();
  // Keeps widths set from code from raising HDN_ENDTRACKW, which the constructor ties to the
  // header's sectionResized signal.
  QSignalBlocker block(header);
  bool last = column == model.Columns() - 1;
  // Set on every call, so sizing any other column, or giving the last one a fixed width, turns the
  // stretching off.
  header->setStretchLastSection(last && width == LVSCW_AUTOSIZE_USEHEADER);
  if (width >= 0) {
    header->resizeSection(column, width);
  } else if (width == LVSCW_AUTOSIZE) {
    view->resizeColumnToContents(column);
  } else {
    QString title = model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // The 16 extra pixels leave room around the title: one 60 wide gives a section of 76.
    header->resizeSection(column, header->fontMetrics().horizontalAdvance(title) + 16);
  }
}

}  // namespace

SWListView::SWListView(HINSTANCE hInstance, SWObject* pParent, DWORD dwId, DWORD dwStyle, DWORD, int iLeft, int iTop,
                       int iRight, int iBottom)
    : m_pShared(std::make_shared<Shared>()), m_pModel(&m_pShared->model) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  if (pParent) pParent->_AttachChildObject(this);
  NodePtr window = Find(m_hParentWnd);
  // Without a parent window the object keeps its model but gets no view.
  if (!window) return;
  NodePtr node = FindItem(m_hParentWnd, dwId);
  // A list that the dialog template already made is taken over; otherwise a new view is created
  // below, and only then is the window attached as owned.
  QTreeView* view = node && node->control == SWC_LISTVIEW ? qobject_cast<QTreeView*>(node->widget.data()) : nullptr;
  bool owns = view == nullptr;
  if (owns) {
    view = new QTreeView(ClientWidget(*window));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    if (auto* main = qobject_cast<QMainWindow*>(window->widget.data())) {
      main->setCentralWidget(view);
    } else {
      QSize client = ClientWidget(*window)->size();
      // iRight and iBottom are margins and not coordinates: in a client area 400 wide, 10 on the
      // left and 10 on the right leave a width of 380. In a main window the list fills the centre
      // and the margins are not used.
      view->setGeometry(iLeft, iTop, client.width() - iLeft - iRight, client.height() - iTop - iBottom);
    }
    node = AdoptControl(*window, dwId, SWC_LISTVIEW, view);
  }
  node->object = this;
  _AttachWindow(node->hwnd, owns);
  m_pShared->view = view;
  // Qt gives the view a new selection model here, so the connections to selectionModel() below
  // have to come after this line.
  view->setModel(m_pModel);
  // The view does not take ownership of a delegate, so the view is also passed as its parent,
  // which deletes it.
  view->setItemDelegate(new LevelDelegate(view));
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(dwStyle & LVS_SINGLESEL ? QAbstractItemView::SingleSelection
                                                 : QAbstractItemView::ExtendedSelection);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->installEventFilter(new KeyFilter(m_hWnd, view));

  HWND list = m_hWnd;
  // The view can outlive this object, so the lambda must not hold this, and a strong pointer would
  // keep the model alive with the view.
  std::weak_ptr<Shared> weak = m_pShared;
  // Compares the view's selection and focus with the last snapshot, stores the new one and reports
  // the rows that differ.
  auto sync = [list, weak] {
    auto selection = weak.lock();
    if (!selection || !selection->view) return;
    QTreeView* v = selection->view;
    int rows = v->model()->rowCount();
    std::vector<bool> now(rows, false);
    for (const QModelIndex& index : v->selectionModel()->selectedRows()) now[index.row()] = true;
    int focused = v->selectionModel()->currentIndex().isValid() ? v->selectionModel()->currentIndex().row() : -1;
    std::vector<bool> before;
    int focusedBefore;
    {
      // The snapshot is replaced before any notice goes out, so a handler that calls blIsSelected
      // gets the new state. The lock is released first, since such a call takes it again and would
      // deadlock.
      std::lock_guard guard(selection->lock);
      before = selection->selected;
      focusedBefore = selection->focused;
      selection->selected = now;
      selection->focused = focused;
    }
    if (before.size() != now.size()) return;  // rows were added or removed: no item changed its state
    auto state = [](bool selected, bool focus) { return (selected ? LVIS_SELECTED : 0u) | (focus ? LVIS_FOCUSED : 0u); };
    for (int row = 0; row < rows; ++row) {
      UINT oldState = state(before[row], row == focusedBefore);
      UINT newState = state(now[row], row == focused);
      // Selection and focus are compared together, so a row that gains both in one pass gives one
      // notice with both bits.
      if (oldState != newState) NotifyItemChanged(list, row, oldState, newState);
    }
  };
  // One click can fire both this signal and currentChanged; a second pass that finds nothing new
  // sends nothing.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, sync);
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view, sync);
  // Added and removed rows must refresh the snapshot too: with a stale size, the next real
  // selection change would be taken for a row change and go unreported.
  QObject::connect(m_pModel, &QAbstractItemModel::rowsInserted, view, sync);
  QObject::connect(m_pModel, &QAbstractItemModel::rowsRemoved, view, sync);
  QObject::connect(m_pModel, &QAbstractItemModel::modelReset, view, sync);
  QObject::connect(view, &QWidget::customContextMenuRequested, view, [list](const QPoint& point) {
    NodePtr n = Find(list);
    auto* v = n ? qobject_cast<QTreeView*>(n->widget.data()) : nullptr;
    if (!v) return;
    NMLISTVIEW notice{};
    notice.hdr = {list, n->id, NM_RCLICK};
    // A click below the last row is reported with item -1.
    notice.iItem = v->indexAt(point).isValid() ? v->indexAt(point).row() : -1;
    notice.ptAction = {point.x(), point.y()};
    NotifyHeader(*n, notice.hdr);
  });
  // Qt emits this at each change of width during a drag, so one drag can send several notices.
  QObject::connect(view->header(), &QHeaderView::sectionResized, view, [list](int section, int, int) {
    NodePtr n = Find(list);
    if (!n) return;
    NMHEADERW notice{{list, n->id, HDN_ENDTRACKW}, section, 0, nullptr};
    NotifyHeader(*n, notice.hdr);
  });
}

SWListView::~SWListView() {
  // A view taken over from a dialog can outlive this object, while the model goes with m_pShared;
  // the view has to let go of it first.
  if (m_pShared->view) m_pShared->view->setModel(nullptr);
}

// On the GUI thread the work is done before this returns. From other threads it goes through RunOn
// and is dropped if the list has gone by then, so callers capture their values by copy: the work
// may run after they have returned.
void SWListView::_Run(std::function<void(Shared&)> work) {
  if (OnGuiThread()) {
    if (Find(m_hWnd)) work(*m_pShared);
    return;
  }
  std::weak_ptr<Shared> weak = m_pShared;
  RunOn(m_hWnd, [weak, work = std::move(work)](Node&) {
    if (auto shared = weak.lock()) work(*shared);
  });
}

void SWListView::SetImageListBitmaps(DWORD dwFirstBitmapId, ...) {
  QList<QPixmap> images;
  va_list rest;
  va_start(rest, dwFirstBitmapId);
  for (DWORD id = dwFirstBitmapId; id != 0; id = static_cast<DWORD>(va_arg(rest, int))) {
    // An id without an image still adds an empty pixmap, so the positions of the following images,
    // which cells use as indexes, do not shift.
    images.append(BitmapImages(id).value(0));
  }
  va_end(rest);
  _Run([images](Shared& s) { s.model.SetImages(images); });
}

DWORD SWListView::dwInitColumns(DWORD, int iWidth, DWORD dwFirstTitleId, ...) {
  std::vector<QString> titles;
  va_list rest;
  va_start(rest, dwFirstTitleId);
  for (DWORD id = dwFirstTitleId; id != 0; id = static_cast<DWORD>(va_arg(rest, int))) {
    // The titles are read here because the variable arguments are gone once this call returns, and
    // the work below may run later.
    titles.push_back(FromUtf8(SWFindString(id)));
  }
  va_end(rest);
  if (!Find(m_hWnd)) return 1400;  // ERROR_INVALID_WINDOW_HANDLE
  _Run([titles, iWidth](Shared& s) {
    for (const QString& title : titles) {
      s.model.AddColumn(title);
      // Each column is the last one when it is added, so with a negative width every column fits
      // its title and the final one ends up stretched.
      FitColumn(s.view, s.model, s.model.Columns() - 1, iWidth < 0 ? LVSCW_AUTOSIZE_USEHEADER : iWidth);
    }
  });
  return 0;
}

void SWListView::AddColumn(const char* pszTitle, int iWidth) {
  QString title = FromUtf8(pszTitle);
  _Run([title, iWidth](Shared& s) {
    s.model.AddColumn(title);
    FitColumn(s.view, s.model, s.model.Columns() - 1, iWidth);
  });
}

int SWListView::iGetColumnCount() const { return m_pModel->Columns(); }

void SWListView::SetColumnWidth(int iColumn, int iWidth) {
  _Run([iColumn, iWidth](Shared& s) { FitColumn(s.view, s.model, iColumn, iWidth); });
}

int SWListView::iGetColumnWidth(int iColumn) const {
  // Widths live in the header widget, so other threads get 0 instead of touching it.
  QTreeView* view = OnGuiThread() ? m_pShared->view.data() : nullptr;
  return view ? view->header()->sectionSize(iColumn) : 0;
}

int SWListView::iGetStringWidth(const char* pszText) const {
  QTreeView* view = OnGuiThread() ? m_pShared->view.data() : nullptr;
  return view ? view->fontMetrics().horizontalAdvance(FromUtf8(pszText)) : 0;
}

DWORD SWListView::dwGetItemCount() const { return static_cast<DWORD>(m_pModel->Rows()); }

int SWListView::iInsertItem(int iItem, const char* pszText, int iImage) {
  QString text = FromUtf8(pszText);
  if (!OnGuiThread()) {
    _Run([iItem, text, iImage](Shared& s) { s.model.InsertRow(iItem, text, iImage); });
    // The insert may still be waiting, so a worker thread gets the row it asked for, not a
    // confirmed one. On the GUI thread the result comes from the model, or is -1 if the window is
    // gone.
    return iItem;
  }
  return Find(m_hWnd) ? m_pModel->InsertRow(iItem, text, iImage) : -1;
}

int SWListView::iInsertItemW(int iItem, const WCHAR* pwszText, int iImage) {
  return iInsertItem(iItem, FromWide(pwszText).toUtf8().constData(), iImage);
}

void SWListView::DeleteItem(int iItem) {
  _Run([iItem](Shared& s) { s.model.RemoveRow(iItem); });
}

void SWListView::DeleteAllItems() {
  _Run([](Shared& s) { s.model.Clear(); });
}

void SWListView::SetSubItemText(int iItem, int iColumn, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  QString text = FormatV(pszFormat, args);
  va_end(args);
  // The cell is written at once if it exists. When a worker's write fails, the row may still be
  // waiting to be inserted, so the write is sent the same way as the insert; on the GUI thread a
  // failure is final.
  if (!m_pModel->SetText(iItem, iColumn, text) && !OnGuiThread()) {
    _Run([iItem, iColumn, text](Shared& s) { s.model.SetText(iItem, iColumn, text); });
  }
}

void SWListView::SetSubItemTextW(int iItem, int iColumn, const WCHAR* pwszText) {
  QString text = FromWide(pwszText);
  // Makes the same two attempts as SetSubItemText, as do the image and level setters below.
  if (!m_pModel->SetText(iItem, iColumn, text) && !OnGuiThread()) {
    _Run([iItem, iColumn, text](Shared& s) { s.model.SetText(iItem, iColumn, text); });
  }
}

void SWListView::SetSubItemImage(int iItem, int iColumn, int iImage) {
  if (!m_pModel->SetImage(iItem, iColumn, iImage) && !OnGuiThread()) {
    _Run([iItem, iColumn, iImage](Shared& s) { s.model.SetImage(iItem, iColumn, iImage); });
  }
}

void SWListView::SetSubItemLevel(int iItem, int iColumn, int iLevel) {
  if (!m_pModel->SetLevel(iItem, iColumn, iLevel) && !OnGuiThread()) {
    _Run([iItem, iColumn, iLevel](Shared& s) { s.model.SetLevel(iItem, iColumn, iLevel); });
  }
}

void SWListView::SetSubItems(int iItem, const std::vector<SWSubItem>& items) {
  std::vector<ListCellChange> changes;
  changes.reserve(items.size());
  for (const SWSubItem& item : items) {
    changes.push_back({item.iColumn, item.iImage,
                       item.pwszText ? std::optional<QString>(FromWide(item.pwszText)) : std::nullopt, item.iLevel});
  }
  if (!m_pModel->SetCells(iItem, changes) && !OnGuiThread()) {
    _Run([iItem, changes](Shared& s) { s.model.SetCells(iItem, changes); });
  }
}

int SWListView::iGetSubItemLevel(int iItem, int iColumn) const {
  ListCell cell;
  return m_pModel->Cell(iItem, iColumn, cell) ? cell.level : -1;
}

int SWListView::iGetSubItemText(int iItem, int iColumn, WCHAR* pwszBuffer, int cch) const {
  ListCell cell;
  // A missing cell yields an empty text, so the buffer is not left with old contents.
  if (!m_pModel->Cell(iItem, iColumn, cell)) return ToWide({}, pwszBuffer, cch);
  return ToWide(cell.text, pwszBuffer, cch);
}

int SWListView::iGetSubItemImage(int iItem, int iColumn) const {
  ListCell cell;
  return m_pModel->Cell(iItem, iColumn, cell) ? cell.image : -1;
}

void SWListView::SelectItem(int iItem, BOOL blSelect) {
  _Run([iItem, blSelect](Shared& s) {
    QTreeView* view = s.view;
    if (!view || iItem < 0 || iItem >= s.model.Rows()) return;
    QModelIndex index = s.model.index(iItem, 0);
    auto rows = QItemSelectionModel::Rows;
    if (blSelect) {
      // Select without Clear keeps rows that are already selected, and making the row current
      // moves the focus to it. Deselecting below leaves the focus where it is.
      view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | rows);
    } else {
      view->selectionModel()->select(index, QItemSelectionModel::Deselect | rows);
    }
  });
}

void SWListView::SelectAll() {
  _Run([](Shared& s) {
    if (QTreeView* view = s.view) view->selectAll();
  });
}

BOOL SWListView::blIsSelected(int iItem) const {
  std::lock_guard guard(m_pShared->lock);
  // Checked against the snapshot's size and not the model's, so a row that sync has not seen yet
  // counts as not selected.
  return iItem >= 0 && iItem < static_cast<int>(m_pShared->selected.size()) && m_pShared->selected[iItem];
}

int SWListView::iGetNextSelected(int iAfter) const {
  std::lock_guard guard(m_pShared->lock);
  // Start with -1 and pass each result back in: with rows 1 and 4 selected the answers are 1, 4
  // and -1. std::max keeps an iAfter below -1 from giving a negative index.
  for (int row = std::max(iAfter + 1, 0); row < static_cast<int>(m_pShared->selected.size()); ++row) {
    if (m_pShared->selected[row]) return row;
  }
  return -1;
}

DWORD SWListView::dwGetSelectedCount() const {
  std::lock_guard guard(m_pShared->lock);
  return static_cast<DWORD>(std::count(m_pShared->selected.begin(), m_pShared->selected.end(), true));
}

int SWListView::iGetFocusedItem() const {
  std::lock_guard guard(m_pShared->lock);
  // -1 when no row has the focus, or before the first sync.
  return m_pShared->focused;
}

void SWListView::TrackPopUpMenu(SWPopupMenu* pMenu) {
  // A null menu, or a call from another thread, is ignored.
  if (pMenu && OnGuiThread()) pMenu->dwTrack();
}
