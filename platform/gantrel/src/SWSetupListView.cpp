// The settings list over the template's list control and a QStandardItemModel.
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdarg>
#include <vector>

#include <SWInfoListView.h>
#include <SWResources.h>

#include "Controls.h"
#include "Dispatch.h"
#include "Text.h"

using namespace gantrel;

namespace {

// Shows captions, check boxes and radio buttons as rows of a tree view and ties their ticks to
// DWORD fields owned by the caller. An operator's tick raises itemChanged, which finds the Item
// and runs Clicked; that writes the field, corrects the marks and notifies the parent. Changes
// made by the list itself go through Show, whose showing flag keeps them out of that path. After
// the caller changes fields directly, dwReload brings the marks back in line.
enum class Kind { Caption, Check, Radio };

struct Item {
  Kind kind;
  DWORD id;
  DWORD group;
  DWORD value;
  // Belongs to the caller and must outlive the list; when null, the row's own tick is the state.
  DWORD* field;
  QStandardItem* row;
};

}  // namespace

struct SWSetupItems {
  QStandardItemModel model;
  // The view is not owned here and may be deleted first, in which case this turns null.
  QPointer<QTreeView> view;
  std::vector<Item> items;
  HWND list = nullptr;
  HWND parent = nullptr;
  bool showing = false;  // the list is changing its own check marks

  // A radio is on when the shared field equals its own value: with 2 in the field, a row with
  // value 2 is ticked and one with value 1 is not.
  bool Checked(const Item& item) const {
    if (!item.field) return item.row->checkState() == Qt::Checked;
    return item.kind == Kind::Radio ? *item.field == item.value : *item.field != 0;
  }
  void Show(Item& item, bool checked) {
    // setCheckState emits itemChanged before it returns, so the flag has to cover the call.
    showing = true;
    item.row->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    showing = false;
  }
  void ShowAll() {
    for (Item& item : items) {
      if (item.kind != Kind::Caption) Show(item, Checked(item));
    }
  }
  Item* Find(DWORD id) {
    for (Item& item : items) {
      // Captions are stored with id 0 and must not answer for an item that uses that id.
      if (item.kind != Kind::Caption && item.id == id) return &item;
    }
    return nullptr;
  }
  // Stores the new state in the field, then tells the parent.
  void Clicked(Item& item, bool checked) {
    DWORD state = checked ? 1 : 0;
    if (item.kind == Kind::Radio) {
      // A click cannot clear a radio: it is ticked again, its value stored, and the rest of its
      // group cleared.
      state = 1;
      if (item.field) *item.field = item.value;
      for (Item& other : items) {
        if (other.kind == Kind::Radio && other.group == item.group) Show(other, &other == &item);
      }
    } else {
      if (item.field) *item.field = state;
      Show(item, checked);
    }
    // Sent last, so the handler reads the new field. Ticking item 7 gives wParam 0x00010007,
    // clearing it 0x00000007.
    Deliver(parent, WM_COMMAND, MAKEWPARAM(item.id, state), reinterpret_cast<LPARAM>(list));
  }
};

SWSetupListView::SWSetupListView(HINSTANCE hInstance, SWObject* pParent, DWORD dwId, DWORD dwTitleId)
    : m_pItems(std::make_shared<SWSetupItems>()) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  if (pParent) pParent->_AttachChildObject(this);
  NodePtr node = FindItem(m_hParentWnd, dwId);
  auto* view = node ? qobject_cast<QTreeView*>(node->widget.data()) : nullptr;
  if (!view) return;
  _AttachWindow(node->hwnd, FALSE);
  m_pItems->list = node->hwnd;
  m_pItems->parent = m_hParentWnd;
  m_pItems->view = view;
  m_pItems->model.setHorizontalHeaderLabels({FromUtf8(SWFindString(dwTitleId))});
  view->setModel(&m_pItems->model);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The connection lasts as long as the view, which can outlive this object. The weak pointer then
  // fails to lock, while a successful lock keeps the items alive through the parent's handler.
  std::weak_ptr<SWSetupItems> weak = m_pItems;
  QObject::connect(&m_pItems->model, &QStandardItemModel::itemChanged, view, [weak](QStandardItem* row) {
    auto items = weak.lock();
    if (!items || items->showing) return;
    for (Item& item : items->items) {
      if (item.row == row && item.kind != Kind::Caption) {
        items->Clicked(item, row->checkState() == Qt::Checked);
        // The parent's handler may have appended rows and moved the vector, so the loop must not
        // go on.
        return;
      }
    }
  });
}

SWSetupListView::~SWSetupListView() {
  if (m_pItems->view) m_pItems->view->setModel(nullptr);
}

namespace {

void Append(SWSetupItems& items, Kind kind, const QString& text, DWORD id, DWORD group, DWORD value, DWORD* field) {
  auto* row = new QStandardItem(text);
  row->setEditable(false);
  if (kind == Kind::Caption) {
    QFont font = row->font();
    font.setBold(true);
    row->setFont(font);
  } else {
    row->setCheckable(true);
  }
  items.items.push_back({kind, id, group, value, field, row});
  items.showing = true;
  items.model.appendRow(row);
  items.showing = false;
  if (kind != Kind::Caption) items.Show(items.items.back(), items.Checked(items.items.back()));
}

}  // namespace

void SWSetupListView::AppendGroupCaption(DWORD dwStringId) { AppendGroupCaption(SWFindString(dwStringId)); }

void SWSetupListView::AppendGroupCaption(const char* pszText) {
  Append(*m_pItems, Kind::Caption, FromUtf8(pszText), 0, 0, 0, nullptr);
}

void SWSetupListView::AppendCheckBox(DWORD dwStringId, DWORD dwItemId, DWORD* pdwField) {
  AppendCheckBox(SWFindString(dwStringId), dwItemId, pdwField);
}

void SWSetupListView::AppendCheckBox(const char* pszText, DWORD dwItemId, DWORD* pdwField) {
  Append(*m_pItems, Kind::Check, FromUtf8(pszText), dwItemId, 0, 0, pdwField);
}

void SWSetupListView::AppendRadioButton(DWORD dwStringId, DWORD dwItemId, DWORD dwGroup, DWORD dwValue,
                                        DWORD* pdwField) {
  AppendRadioButton(SWFindString(dwStringId), dwItemId, dwGroup, dwValue, pdwField);
}

void SWSetupListView::AppendRadioButton(const char* pszText, DWORD dwItemId, DWORD dwGroup, DWORD dwValue,
                                        DWORD* pdwField) {
  Append(*m_pItems, Kind::Radio, FromUtf8(pszText), dwItemId, dwGroup, dwValue, pdwField);
}

void SWSetupListView::SetCheckBox(DWORD dwItemId, DWORD dwState) {
  Item* item = m_pItems->Find(dwItemId);
  if (!item) return;
  // Clearing a radio leaves the field alone, because it holds the group's choice, not this row's
  // state.
  if (item->field) *item->field = item->kind == Kind::Radio ? (dwState ? item->value : *item->field) : dwState != 0;
  m_pItems->Show(*item, dwState != 0);
}

void SWSetupListView::Uncheck(DWORD dwItemId) { SetCheckBox(dwItemId, 0); }

DWORD SWSetupListView::dwIsChecked(DWORD dwItemId) const {
  Item* item = m_pItems->Find(dwItemId);
  return item && item->row->checkState() == Qt::Checked;
}

DWORD SWSetupListView::dwReload() {
  m_pItems->ShowAll();
  return 0;
}

void SWSetupListView::Click(DWORD dwItemId) {
  Item* item = m_pItems->Find(dwItemId);
  if (!item || !IsWindowEnabled(m_hWnd)) return;
  bool ticked = item->row->checkState() == Qt::Checked;
  if (item->kind == Kind::Radio && ticked) {
    m_pItems->Clicked(*item, true);  // a radio already ticked: the click still tells the parent
    return;
  }
  // This runs without the showing flag, so itemChanged leads to Clicked just as an operator's tick
  // does.
  item->row->setCheckState(ticked ? Qt::Unchecked : Qt::Checked);
}
