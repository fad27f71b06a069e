// The open-file dialog over QFileDialog, or the test's handler.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <SWTest.h>

#include "Dispatch.h"
#include "TestHooks.h"
#include "Text.h"

using namespace gantrel;

namespace {

// Win32 filters are "description\0pattern\0...\0\0"; Qt's are "description (pattern);;...".
QStringList FilterPairs(const WCHAR* filter) {
  // A null or empty filter gives an empty list. Otherwise the step of size() + 1 passes the piece
  // and its closing null, and the empty piece at the end stops the loop: "Text\0*.txt\0\0" gives
  // "Text" and "*.txt".
  QStringList parts;
  for (const WCHAR* p = filter; p && *p; p += FromWide(p).size() + 1) parts.append(FromWide(p));
  return parts;
}

QString QtFilter(const QStringList& pairs) {
  QStringList filters;
  // Parts are taken two at a time, so a last description without a pattern is left out. "Text" and
  // "*.txt;*.log" become "Text (*.txt *.log)", since Qt separates patterns by spaces.
  for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
    QString patterns = pairs[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters.append(pairs[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* lpofn) {
  if (!lpofn || !lpofn->lpstrFile || lpofn->nMaxFile == 0 || !OnGuiThread()) return FALSE;
  QStringList pairs = FilterPairs(lpofn->lpstrFilter);
  QString title = FromWide(lpofn->lpstrTitle);
  QString folder = FromWide(lpofn->lpstrInitialDir);
  if (folder.isEmpty()) folder = QDir::currentPath();
  QString defaultExt = FromWide(lpofn->lpstrDefExt);
  QString chosen;
  // The hook stands in for the dialog only: its answer goes through the same extension, existence
  // and length checks as a user's choice. It gets the filter parts joined by '|', not Qt's form.
  if (OpenFileHook()) {
    auto answer = OpenFileHook()({lpofn->hwndOwner, title.toStdString(), pairs.join(QLatin1Char('|')).toStdString(),
                                  folder.toStdString(), defaultExt.toStdString(), lpofn->Flags});
    if (!answer) return FALSE;
    chosen = QString::fromStdString(*answer);
  } else {
    NodePtr owner = Find(lpofn->hwndOwner);
    chosen = QFileDialog::getOpenFileName(owner ? owner->widget.data() : nullptr, title, folder, QtFilter(pairs));
    if (chosen.isEmpty()) return FALSE;
  }
  // The extension is added before the checks below, so they test the final name: "report" with
  // "txt" is looked up as "report.txt", while "report.log" stays as it is.
  if (!defaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) chosen += QLatin1Char('.') + defaultExt;
  if ((lpofn->Flags & OFN_FILEMUSTEXIST) && !QFileInfo(chosen).isFile()) return FALSE;
  if ((lpofn->Flags & OFN_PATHMUSTEXIST) && !QFileInfo(chosen).dir().exists()) return FALSE;
  // The >= leaves room for the closing null: with nMaxFile 260 the longest path accepted has 259
  // characters.
  if (chosen.size() >= static_cast<qsizetype>(lpofn->nMaxFile)) return FALSE;  // the buffer keeps its old path
  ToWide(chosen, lpofn->lpstrFile, static_cast<int>(lpofn->nMaxFile));
  return TRUE;
}
