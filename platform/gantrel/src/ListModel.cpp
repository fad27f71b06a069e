// List view cells with coalesced repaints.
#include "ListModel.h"

#include <QIcon>

#include "Dispatch.h"

namespace gantrel {

int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows(); }

int ListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns(); }

QVariant ListModel::data(const QModelIndex& index, int role) const {
  ListCell cell;
  if (!index.isValid() || !Cell(index.row(), index.column(), cell)) return {};
  if (role == Qt::DisplayRole) return cell.text;
  if (role == kLevelRole) return cell.level;
  if (role == Qt::DecorationRole && cell.image >= 0) {
    // Cell has already released the lock, so taking it again cannot deadlock. The image number was
    // stored unchecked and is compared with the current list here.
    std::lock_guard guard(lock_);
    if (cell.image < images_.size()) return QIcon(images_[cell.image]);
  }
  return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  std::lock_guard guard(lock_);
  return section >= 0 && section < titles_.size() ? QVariant(titles_[section]) : QVariant();
}

void ListModel::SetImages(QList<QPixmap> images) {
  {
    std::lock_guard guard(lock_);
    images_ = std::move(images);
  }
  if (Rows() > 0) emit dataChanged(index(0, 0), index(Rows() - 1, Columns() - 1));
}

void ListModel::AddColumn(const QString& title) {
  int column = Columns();
  beginInsertColumns({}, column, column);
  {
    std::lock_guard guard(lock_);
    titles_.append(title);
    for (auto& row : rows_) row.resize(titles_.size());
    _Counted();
  }
  endInsertColumns();
}

int ListModel::InsertRow(int row, const QString& text, int image) {
  row = std::clamp(row, 0, Rows());
  beginInsertRows({}, row, row);
  {
    std::lock_guard guard(lock_);
    std::vector<ListCell> cells(std::max<qsizetype>(titles_.size(), 1));
    cells[0] = {text, image};
    rows_.insert(rows_.begin() + row, std::move(cells));
    _Counted();
  }
  endInsertRows();
  return row;
}

void ListModel::RemoveRow(int row) {
  if (row < 0 || row >= Rows()) return;
  beginRemoveRows({}, row, row);
  {
    std::lock_guard guard(lock_);
    rows_.erase(rows_.begin() + row);
    _Counted();
  }
  endRemoveRows();
}

void ListModel::Clear() {
  beginResetModel();
  {
    std::lock_guard guard(lock_);
    rows_.clear();
    dirtyFirst_ = dirtyLast_ = -1;
    _Counted();
  }
  endResetModel();
}

// The change callback runs under the lock, so it must not call the model's locking methods. It
// returns whether the cell differed; _Set itself returns whether the cell exists, so setting an
// equal value still gives true.
template <typename Change>
bool ListModel::_Set(int row, int column, Change change) {
  std::lock_guard guard(lock_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= static_cast<int>(rows_[row].size())) {
    return false;
  }
  if (change(rows_[row][column])) _MarkDirty(row);
  return true;
}

bool ListModel::SetText(int row, int column, const QString& text) {
  return _Set(row, column, [&](ListCell& cell) {
    if (cell.text == text) return false;
    cell.text = text;
    return true;
  });
}

bool ListModel::SetImage(int row, int column, int image) {
  return _Set(row, column, [&](ListCell& cell) {
    if (cell.image == image) return false;
    cell.image = image;
    return true;
  });
}

bool ListModel::SetLevel(int row, int column, int level) {
  return _Set(row, column, [&](ListCell& cell) {
    if (cell.level == level) return false;
    cell.level = level;
    return true;
  });
}

bool ListModel::Cell(int row, int column, ListCell& cell) const {
  std::lock_guard guard(lock_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= static_cast<int>(rows_[row].size())) {
    return false;
  }
  cell = rows_[row][column];
  return true;
}

int ListModel::Rows() const { return rowCount_.load(std::memory_order_acquire); }

int ListModel::Columns() const { return columnCount_.load(std::memory_order_acquire); }

void ListModel::_Counted() {
  rowCount_.store(static_cast<int>(rows_.size()), std::memory_order_release);
  columnCount_.store(static_cast<int>(titles_.size()), std::memory_order_release);
}

bool ListModel::_Apply(ListCell& cell, const ListCellChange& change) {
  auto update = [](auto& field, const auto& value) {
    if (!value || field == *value) return false;
    field = *value;
    return true;
  };
  bool image = update(cell.image, change.image);
  bool text = update(cell.text, change.text);
  bool level = update(cell.level, change.level);
  return image || text || level;
}

bool ListModel::SetCells(int row, const std::vector<ListCellChange>& changes) {
  std::lock_guard guard(lock_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  std::vector<ListCell>& cells = rows_[row];
  bool changed = false;
  for (const ListCellChange& change : changes) {
    if (change.column >= 0 && change.column < static_cast<int>(cells.size()))
      changed = _Apply(cells[change.column], change) || changed;
  }
  if (changed) _MarkDirty(row);
  return true;
}

// Called under the lock.
void ListModel::_MarkDirty(int row) {
  // Changes to rows 5, 2 and 9 leave the range 2 to 9; unchanged rows between them are repainted
  // too.
  dirtyFirst_ = dirtyFirst_ < 0 ? row : std::min(dirtyFirst_, row);
  dirtyLast_ = std::max(dirtyLast_, row);
  if (flushPosted_) return;
  flushPosted_ = true;
  // The queued call can outlive the model. life_ expires with it, so the call then leaves the
  // dangling this alone; this relies on the model being destroyed on the GUI thread.
  std::weak_ptr<int> life = life_;
  Post([this, life] {
    if (life.lock()) _Flush();
  });
}

void ListModel::_Flush() {
  int first, last;
  {
    std::lock_guard guard(lock_);
    first = dirtyFirst_;
    // Rows may have been removed since they were marked: a range of 4 to 6 with 5 rows left
    // shrinks to row 4, and one wholly past the end emits nothing.
    last = std::min<int>(dirtyLast_, static_cast<int>(rows_.size()) - 1);
    dirtyFirst_ = dirtyLast_ = -1;
    flushPosted_ = false;
  }
  if (first >= 0 && last >= first) emit dataChanged(index(first, 0), index(last, Columns() - 1));
}

}  // namespace gantrel
