// The open-file dialog over QFileDialog, or the test's handler, with the
// request's template page and hook below the file list.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

#include <SWTest.h>

#include "Dispatch.h"
#include "Metrics.h"
#include "TestHooks.h"
#include "Text.h"
#include "Windows.h"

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

QString RequestFile(const OPENFILENAMEW& request) {
  return FromWide(request.lpstrFile, request.nMaxFile);
}

// One running chooser: a window for the hook's page to ask with CDM_* messages,
// the page built from the request's template, and the file selected now.
class Chooser {
 public:
  Chooser(OPENFILENAMEW* request, QFileDialog* dialog) : request_(request) {
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Dialog;
    node->parent = request->hwndOwner;
    node->widget = dialog;
    node->proc = [this](UINT msg, WPARAM wParam, LPARAM lParam) { return Answer(msg, wParam, lParam); };
    hwnd_ = Register(node);
    CreatePage(*node, dialog);
    QObject::connect(dialog, &QFileDialog::currentChanged, [this](const QString& path) { Selected(path); });
  }
  ~Chooser() {
    if (NodePtr node = Find(hwnd_)) node->widget = nullptr;  // the caller owns the file dialog
    DestroyNode(hwnd_);
  }

  HWND hPage() const { return page_; }

  // The page's hook learns of the chooser, then that it is ready.
  void Start() {
    if (!page_) return;
    Deliver(page_, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(request_));
    Notify(CDN_INITDONE);
  }

  void Selected(const QString& path) {
    selected_ = path;
    Notify(CDN_SELCHANGE);
  }

 private:
  void CreatePage(Node& chooser, QFileDialog* dialog) {
    const DWORD flags = request_->Flags;
    if (!(flags & OFN_EXPLORER) || !(flags & (OFN_ENABLETEMPLATE | OFN_ENABLEHOOK))) return;
    static const SWDialogTemplate kEmpty{0, "", 0, 0, {}};
    const SWDialogTemplate* page = &kEmpty;
    if ((flags & OFN_ENABLETEMPLATE) && IS_INTRESOURCE(request_->lpTemplateName)) {
      page = SWFindDialog(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(request_->lpTemplateName)));
      if (!page) return;
    }
    NodePtr node = CreateDialog(nullptr, chooser.hwnd, *page, false);
    node->widget->setWindowFlags(Qt::Widget);
    node->widget->setFixedSize(ScaleX(page->cx), ScaleY(page->cy));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
      grid->addWidget(node->widget, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if ((flags & OFN_ENABLEHOOK) && request_->lpfnHook) {
      LPOFNHOOKPROC hook = request_->lpfnHook;
      HWND hwnd = node->hwnd;
      node->proc = [hook, hwnd](UINT msg, WPARAM wParam, LPARAM lParam) {
        return static_cast<LRESULT>(hook(hwnd, msg, wParam, lParam));
      };
    }
    page_ = node->hwnd;
  }

  void Notify(UINT code) {
    if (!page_) return;
    OFNOTIFYW notice{{hwnd_, 0, code}, request_, nullptr};
    Deliver(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
  }

  // CDM_GETFILEPATH copies the selected path and gives its size with the NUL;
  // a buffer too small gets nothing and learns the size it needs.
  LRESULT Answer(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != CDM_GETFILEPATH) return 0;
    if (selected_.isEmpty()) return -1;
    std::u16string path = selected_.toStdU16String();
    const LRESULT needed = static_cast<LRESULT>(path.size() + 1);
    if (lParam == 0 || static_cast<LRESULT>(wParam) < needed) return needed;
    ToWide(selected_, reinterpret_cast<WCHAR*>(lParam), static_cast<int>(wParam));
    return needed;
  }

  OPENFILENAMEW* request_;
  HWND hwnd_ = nullptr;
  HWND page_ = nullptr;
  QString selected_;
};

// Runs the chooser, or asks the test's handler in its place; empty for Cancel.
QString Run(OPENFILENAMEW* request, const QStringList& pairs, const QString& folder) {
  NodePtr owner = Find(request->hwndOwner);
  QFileDialog dialog(owner ? owner->widget.data() : nullptr, FromWide(request->lpstrTitle), folder, QtFilter(pairs));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Chooser chooser(request, &dialog);
  chooser.Start();
  if (OpenFileHook()) {
    SWTest::OpenFileCall call{request->hwndOwner, FromWide(request->lpstrTitle).toStdString(),
                              pairs.join(QLatin1Char('|')).toStdString(), folder.toStdString(),
                              FromWide(request->lpstrDefExt).toStdString(), request->Flags, chooser.hPage(),
                              [&chooser](const std::string& path) { chooser.Selected(QString::fromStdString(path)); }};
    auto answer = OpenFileHook()(call);
    return answer ? QString::fromStdString(*answer) : QString();
  }
  QString initial = RequestFile(*request);
  if (!initial.isEmpty()) dialog.selectFile(initial);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* lpofn) {
  if (!lpofn || !lpofn->lpstrFile || lpofn->nMaxFile == 0 || !OnGuiThread()) return FALSE;
  QStringList pairs = FilterPairs(lpofn->lpstrFilter);
  QString folder = FromWide(lpofn->lpstrInitialDir);
  if (folder.isEmpty()) folder = QDir::currentPath();
  QString defaultExt = FromWide(lpofn->lpstrDefExt);
  QString chosen = Run(lpofn, pairs, folder);
  if (chosen.isEmpty()) return FALSE;
  if (!defaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) chosen += QLatin1Char('.') + defaultExt;
  if ((lpofn->Flags & OFN_FILEMUSTEXIST) && !QFileInfo(chosen).isFile()) return FALSE;
  if ((lpofn->Flags & OFN_PATHMUSTEXIST) && !QFileInfo(chosen).dir().exists()) return FALSE;
  if (chosen.size() >= static_cast<qsizetype>(lpofn->nMaxFile)) return FALSE;  // the buffer keeps its old path
  ToWide(chosen, lpofn->lpstrFile, static_cast<int>(lpofn->nMaxFile));
  return TRUE;
}

