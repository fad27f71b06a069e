// The cells of a list view. Any thread may set a cell of an existing row: the
// value is stored under the lock, an unchanged value costs only the compare,
// and the view is repainted once for all cells changed since the last repaint.
// Rows and columns are added and removed on the GUI thread only; their counts
// are kept apart, so that the view, which asks for them at every index, reads
// them without the lock.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace gantrel {

struct ListCell {
  QString text;
  int image = -1;
  int level = -1;  // a level bar of 0..15 drawn in the cell, -1 for none
};

constexpr int kLevelRole = Qt::UserRole + 7;

// One cell's part of a row update; what is not given stays.
struct ListCellChange {
  int column;
  std::optional<int> image;
  std::optional<QString> text;
  std::optional<int> level;
};

class ListModel : public QAbstractTableModel {
 public:
  ListModel() = default;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // GUI thread.
  void SetImages(QList<QPixmap> images);
  void AddColumn(const QString& title);
  int InsertRow(int row, const QString& text, int image);
  void RemoveRow(int row);
  void Clear();

  // Any thread; false when the row or column does not exist (yet).
  bool SetText(int row, int column, const QString& text);
  bool SetImage(int row, int column, int image);
  bool SetLevel(int row, int column, int level);
  // The changes of one row in one step: one lock, one repaint mark.
  bool SetCells(int row, const std::vector<ListCellChange>& changes);
  bool Cell(int row, int column, ListCell& cell) const;
  int Rows() const;
  int Columns() const;

 private:
  template <typename Change>
  bool _Set(int row, int column, Change change);
  static bool _Apply(ListCell& cell, const ListCellChange& change);
  void _MarkDirty(int row);
  void _Counted();  // under the lock, after rows or columns changed
  void _Flush();

  mutable std::mutex lock_;
  std::vector<std::vector<ListCell>> rows_;
  QStringList titles_;
  QList<QPixmap> images_;
  std::atomic<int> rowCount_{0};
  std::atomic<int> columnCount_{0};
  int dirtyFirst_ = -1;
  int dirtyLast_ = -1;
  bool flushPosted_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace gantrel
