// Finds the texts that a window's controls cut, and draws a window into a picture.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeView>

#include <SWTest.h>

#include "Node.h"

using namespace gantrel;

namespace {

// The widest line of a text.
int TextWidth(const QFontMetrics& metrics, const QString& text) {
  int width = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) width = std::max(width, metrics.horizontalAdvance(line));
  return width;
}

QString Describe(const QWidget* widget) {
  QWidget* window = widget->window();
  QString name = window->windowTitle();
  return name.isEmpty() ? QString::fromLatin1(window->metaObject()->className()) : name;
}

void Report(std::vector<std::string>& out, const QWidget* widget, const QString& text, int needed, int has) {
  if (needed <= has) return;
  out.push_back(QStringLiteral("%1: '%2' needs %3 has %4")
                    .arg(Describe(widget), text)
                    .arg(needed)
                    .arg(has)
                    .toStdString());
}

// The width a control needs to show its own text whole.
int Needed(QWidget* widget, const QString& text) {
  const QFontMetrics metrics = widget->fontMetrics();
  QStyle* style = widget->style();
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) return widget->sizeHint().width();
  if (qobject_cast<QPushButton*>(widget)) {
    const int margins = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) +
                             style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget));
    return TextWidth(metrics, QString(text).remove(QLatin1Char('&'))) + margins;
  }
  if (qobject_cast<QGroupBox*>(widget)) return TextWidth(metrics, text) + 16;
  auto* label = static_cast<QLabel*>(widget);
  const QMargins margins = label->contentsMargins();
  return TextWidth(metrics, text) + margins.left() + margins.right() + 2 * label->margin();
}

void CheckList(std::vector<std::string>& out, QTreeView* view) {
  QHeaderView* header = view->header();
  const int columns = header->count();
  const int margin = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int column = 0; column + 1 < columns; ++column) {
    if (header->isSectionHidden(column)) continue;
    const QString title = view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int has = header->sectionSize(column);
    Report(out, view, title, header->fontMetrics().horizontalAdvance(title) + margin, has);
    const int cells = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
    Report(out, view, QStringLiteral("column %1 cells").arg(column), cells, has);
  }
}

}  // namespace

std::vector<std::string> SWTest::ClippedTexts(HWND hWindow) {
  std::vector<std::string> out;
  NodePtr node = Find(hWindow);
  if (!node || !node->widget) return out;
  QWidget* window = node->widget;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window)) continue;
    if (auto* view = qobject_cast<QTreeView*>(widget)) {
      if (!view->isHeaderHidden()) CheckList(out, view);
      continue;
    }
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->wordWrap() || !label->pixmap().isNull()) continue;
      text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QCheckBox*>(button) && !qobject_cast<QRadioButton*>(button)) {
        continue;
      }
      text = button->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      text = group->title();
    } else {
      continue;
    }
    if (text.isEmpty()) continue;
    Report(out, widget, text, Needed(widget, text), widget->width());
  }
  return out;
}

bool SWTest::SavePicture(HWND hWindow, const std::string& path) {
  NodePtr node = Find(hWindow);
  if (!node || !node->widget) return false;
  return node->widget->grab().save(QString::fromStdString(path), "PNG");
}
