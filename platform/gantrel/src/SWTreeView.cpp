// The tree over QTreeWidget and the tab strip over QTabBar.
#include <SWTreeView.h>

#include <QTabBar>
#include <QTreeWidget>
#include <cstdarg>

#include "Controls.h"
#include "Dispatch.h"
#include "Images.h"
#include "Text.h"

using namespace gantrel;

// Adapts a QTreeWidget and a QTabBar, each found by its dialog item id, to handle-based tree and
// tab calls. A tree handle is the QTreeWidgetItem pointer itself, so it is valid only until that
// item is deleted. The tree's state sits in one shared struct, and selection changes and deletions
// pass from there through Notify as TVN notices. The tab calls look their bar up afresh each time,
// and those that change it copy titles and current index into the node's state afterwards.
struct SWTreeItems {
  // Turns null when Qt destroys the widget, which is why the methods test it before use.
  QPointer<QTreeWidget> tree;
  QList<QPixmap> images;
  HWND control = nullptr;
  DWORD id = 0;
  // Set while items are being deleted, so that the current-item changes Qt makes on its own are
  // not reported as selections.
  bool deleting = false;
};

namespace {

constexpr int kParamRole = Qt::UserRole + 1;

HTREEITEM Handle(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }
QTreeWidgetItem* ItemOf(HTREEITEM handle) { return reinterpret_cast<QTreeWidgetItem*>(handle); }

// A null item gives 0, so a notice without an old or new item carries a zero parameter.
LPARAM ParamOf(QTreeWidgetItem* item) { return item ? item->data(0, kParamRole).value<qlonglong>() : 0; }

void Notify(SWTreeItems& items, UINT code, QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem) {
  NodePtr node = Find(items.control);
  if (!node) return;
  NMTREEVIEWW notice{};
  notice.hdr = {items.control, items.id, code};
  notice.itemOld.hItem = Handle(oldItem);
  notice.itemOld.lParam = ParamOf(oldItem);
  notice.itemNew.hItem = Handle(newItem);
  notice.itemNew.lParam = ParamOf(newItem);
  // The header is the first member of the notice, so a receiver can cast its address back to
  // NMTREEVIEWW. The notice lives on this stack frame.
  NotifyHeader(*node, notice.hdr);
}

// Children first, each with its notice, then the item itself.
void DeleteTree(SWTreeItems& items, QTreeWidgetItem* item) {
  while (item->childCount() > 0) DeleteTree(items, item->child(item->childCount() - 1));
  // Sent before the delete, so a handler can still read the item's text and parameter through its
  // handle.
  Notify(items, TVN_DELETEITEMW, item, nullptr);
  // Deleting an item also detaches it from its parent or tree, and that is what lets the loops
  // over the remaining items end.
  delete item;
}

}  // namespace

SWTreeView::SWTreeView(HINSTANCE hInstance, SWObject* pParent, DWORD dwId) : m_pItems(std::make_shared<SWTreeItems>()) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  if (pParent) pParent->_AttachChildObject(this);
  NodePtr node = FindItem(m_hParentWnd, dwId);
  auto* tree = node ? qobject_cast<QTreeWidget*>(node->widget.data()) : nullptr;
  if (!tree) return;
  _AttachWindow(node->hwnd, FALSE);
  m_pItems->tree = tree;
  m_pItems->control = node->hwnd;
  m_pItems->id = dwId;
  // The weak pointer keeps the signal connection from holding the shared state after the view is
  // gone.
  std::weak_ptr<SWTreeItems> weak = m_pItems;
  QObject::connect(tree, &QTreeWidget::currentItemChanged, tree,
                   [weak](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                     auto items = weak.lock();
                     // Qt passes the new item first, while Notify takes the old one first.
                     if (items && !items->deleting) Notify(*items, TVN_SELCHANGEDW, before, now);
                   });
}

// Deleting the items here sends a TVN_DELETEITEMW for each while the shared state still exists,
// provided the tree widget and its node are still there.
SWTreeView::~SWTreeView() { DeleteAllItems(); }

void SWTreeView::SetImageListBitmaps(HINSTANCE, DWORD dwFirstBitmapId, ...) {
  va_list rest;
  va_start(rest, dwFirstBitmapId);
  m_pItems->images.clear();
  // The ids end with 0, so a first id of 0 just clears the list.
  for (DWORD id = dwFirstBitmapId; id != 0; id = static_cast<DWORD>(va_arg(rest, int))) {
    // Takes the first image of each bitmap. A bitmap without images still adds an empty pixmap, so
    // image index n stays the nth id passed.
    m_pItems->images.append(BitmapImages(id).value(0));
  }
  va_end(rest);
}

HTREEITEM SWTreeView::AddItem(HTREEITEM hParent, const char* pszText, int iImage, LPARAM lParam) {
  QTreeWidget* tree = m_pItems->tree;
  if (!tree || !OnGuiThread()) return nullptr;
  // A null parent or TVI_ROOT makes a top-level item; any other handle must be a live item, and
  // the new one becomes its last child.
  QTreeWidgetItem* item = hParent && hParent != TVI_ROOT ? new QTreeWidgetItem(ItemOf(hParent))
                                                         : new QTreeWidgetItem(tree);
  item->setText(0, FromUtf8(pszText));
  item->setData(0, kParamRole, QVariant::fromValue<qlonglong>(lParam));
  // An index outside the list, such as -1, leaves the item without an icon.
  if (iImage >= 0 && iImage < m_pItems->images.size()) item->setIcon(0, QIcon(m_pItems->images[iImage]));
  if (item->parent()) item->parent()->setExpanded(true);
  return Handle(item);
}

HTREEITEM SWTreeView::AddItemW(HTREEITEM hParent, const WCHAR* pwszText, int iImage, LPARAM lParam) {
  return AddItem(hParent, FromWide(pwszText).toUtf8().constData(), iImage, lParam);
}

HTREEITEM SWTreeView::hGetSelection() const {
  QTreeWidget* tree = m_pItems->tree;
  return tree ? Handle(tree->currentItem()) : nullptr;
}

BOOL SWTreeView::blSelectItem(HTREEITEM hItem) {
  QTreeWidget* tree = m_pItems->tree;
  if (!tree || !hItem) return FALSE;
  // This raises currentItemChanged, so selecting a different item from code also sends
  // TVN_SELCHANGEDW.
  tree->setCurrentItem(ItemOf(hItem));
  return TRUE;
}

BOOL SWTreeView::blDeleteItem(HTREEITEM hItem) {
  QTreeWidget* tree = m_pItems->tree;
  if (!tree || !hItem) return FALSE;
  QTreeWidgetItem* item = ItemOf(hItem);
  QTreeWidgetItem* current = tree->currentItem();
  bool selectionInside = false;
  // Walks from the current item up to its root, so the test holds for the deleted item itself and
  // for anything below it.
  for (QTreeWidgetItem* p = current; p; p = p->parent()) selectionInside |= p == item;
  // The selection goes to the parent, else to the first top-level item, or to nothing if that is
  // the one being deleted. With top-level A and B, deleting B selects A and deleting A clears the
  // selection. The deleting flag is still false, so the notice goes out while the old item exists.
  if (selectionInside) {
    // The selection moves off the deleted items first, as the tree control does.
    QTreeWidgetItem* next = item->parent() ? item->parent() : tree->topLevelItem(0) == item ? nullptr : tree->topLevelItem(0);
    tree->setCurrentItem(next);
  }
  m_pItems->deleting = true;
  DeleteTree(*m_pItems, item);
  m_pItems->deleting = false;
  return TRUE;
}

void SWTreeView::DeleteAllItems() {
  QTreeWidget* tree = m_pItems->tree;
  if (!tree) return;
  // Unlike blDeleteItem, this does not move the selection first, so no selection notice is sent,
  // only the deletion notices.
  m_pItems->deleting = true;
  while (tree->topLevelItemCount() > 0) DeleteTree(*m_pItems, tree->topLevelItem(tree->topLevelItemCount() - 1));
  m_pItems->deleting = false;
}

LPARAM SWTreeView::lGetItemParam(HTREEITEM hItem) const { return ParamOf(ItemOf(hItem)); }

int SWTreeView::iGetItemText(HTREEITEM hItem, WCHAR* pwszText, int cch) const {
  return ToWide(hItem ? ItemOf(hItem)->text(0) : QString(), pwszText, cch);
}

HTREEITEM SWTreeView::hGetChild(HTREEITEM hItem, int iChild) const {
  QTreeWidget* tree = m_pItems->tree;
  if (!tree) return nullptr;
  // A null handle stands for the invisible root. Qt gives null for an index out of range, which
  // becomes a null handle.
  return Handle(hItem ? ItemOf(hItem)->child(iChild) : tree->topLevelItem(iChild));
}

int SWTreeView::iGetChildCount(HTREEITEM hItem) const {
  QTreeWidget* tree = m_pItems->tree;
  if (!tree) return 0;
  return hItem ? ItemOf(hItem)->childCount() : tree->topLevelItemCount();
}

namespace {

QTabBar* TabsOf(HWND control) {
  // Off the GUI thread the lookup gives null, so the tab calls return their defaults (-1, 0 or no
  // effect) without touching the widget.
  NodePtr node = OnGuiThread() ? Find(control) : nullptr;
  return node ? qobject_cast<QTabBar*>(node->widget.data()) : nullptr;
}

// Refills the node's item list and position under its lock, so they can be read without the
// widget. With no tabs the position is -1.
void MirrorTabs(HWND control, QTabBar* tabs) {
  NodePtr node = Find(control);
  if (!node) return;
  std::lock_guard guard(node->state->lock);
  node->state->items.clear();
  for (int i = 0; i < tabs->count(); ++i) node->state->items.append(tabs->tabText(i));
  node->state->pos = tabs->currentIndex();
}

}  // namespace

SWTabControl::SWTabControl(HINSTANCE hInstance, SWObject* pParent, DWORD dwId) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  _AttachWindow(GetDlgItem(m_hParentWnd, static_cast<int>(dwId)), FALSE);
}

int SWTabControl::iInsertItem(int iPosition, const char* pszText, LPARAM lParam) {
  QTabBar* tabs = TabsOf(m_hWnd);
  if (!tabs) return -1;
  // Inserting the first tab makes it current; blocking signals keeps that from looking like a
  // user's choice.
  QSignalBlocker block(tabs);
  // Qt appends when the position is out of range, so the data and the result use the index it
  // returns.
  int at = tabs->insertTab(iPosition, FromUtf8(pszText));
  tabs->setTabData(at, QVariant::fromValue<qlonglong>(lParam));
  MirrorTabs(m_hWnd, tabs);
  return at;
}

void SWTabControl::DeleteAllItems() {
  QTabBar* tabs = TabsOf(m_hWnd);
  if (!tabs) return;
  QSignalBlocker block(tabs);
  while (tabs->count() > 0) tabs->removeTab(0);
  MirrorTabs(m_hWnd, tabs);
}

int SWTabControl::iGetItemCount() const {
  QTabBar* tabs = TabsOf(m_hWnd);
  return tabs ? tabs->count() : 0;
}

int SWTabControl::iGetCurSel() const {
  QTabBar* tabs = TabsOf(m_hWnd);
  return tabs ? tabs->currentIndex() : -1;
}

void SWTabControl::SetCurSel(int iPosition) {
  QTabBar* tabs = TabsOf(m_hWnd);
  if (!tabs) return;
  QSignalBlocker block(tabs);
  tabs->setCurrentIndex(iPosition);
  MirrorTabs(m_hWnd, tabs);
}

LPARAM SWTabControl::lGetItemParam(int iPosition) const {
  QTabBar* tabs = TabsOf(m_hWnd);
  // A position out of range yields an invalid QVariant, which reads as 0.
  return tabs ? tabs->tabData(iPosition).value<qlonglong>() : 0;
}
