// Status bar parts: labels at fixed right edges on a strip in the QStatusBar. As on
// Windows, parts that lie beyond the window's width are cut off, never squeezed. The
// edges are pixels of the reference dialog font, scaled as dialog templates are.
#include <QLabel>
#include <QResizeEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <cstdarg>
#include <mutex>
#include <vector>

#include <SWToolBar.h>

#include "Dispatch.h"
#include "Metrics.h"
#include "Text.h"

using namespace gantrel;

namespace {

// The parts' labels, placed by their right edges (-1: to the strip's right border).
class PartStrip : public QWidget {
 public:
  PartStrip(QWidget* parent, std::vector<int> edges) : QWidget(parent), edges_(std::move(edges)) {
    for (size_t i = 0; i < edges_.size(); ++i) labels_.push_back(new QLabel(this));
    setMinimumWidth(0);
  }
  QLabel* Label(size_t index) const { return labels_[index]; }
  // The zero width keeps the strip from forcing the window wider, and the first label gives the
  // height.
  QSize sizeHint() const override { return {0, labels_.empty() ? 0 : labels_.front()->sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    int left = 0;
    for (size_t i = 0; i < edges_.size(); ++i) {
      const int right = edges_[i] >= 0 ? ScaleX(edges_[i]) : std::max(event->size().width(), left);
      labels_[i]->setGeometry(left, 0, std::max(right - left, 0), event->size().height());
      left = right;
    }
  }

 private:
  std::vector<int> edges_;
  std::vector<QLabel*> labels_;
};

}  // namespace

struct SWStatusBar::Parts {
  // Guards texts, which callers on other threads may read and write; strip and labels are used on
  // the GUI thread instead.
  mutable std::mutex lock;
  std::vector<QString> texts;
  QPointer<QStatusBar> bar;
  QPointer<PartStrip> strip;  // GUI thread
  std::vector<QPointer<QLabel>> labels;
};

SWStatusBar::SWStatusBar(HINSTANCE hInstance, SWObject* pParent, DWORD, DWORD) : m_pParts(std::make_shared<Parts>()) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  NodePtr window = Find(m_hParentWnd);
  if (auto* main = window ? qobject_cast<QMainWindow*>(window->widget.data()) : nullptr) m_pParts->bar = main->statusBar();
}

SWStatusBar::~SWStatusBar() {
  if (!OnGuiThread()) return;
  delete m_pParts->strip.data();
}

void SWStatusBar::SetParts(const int* piRightEdges, int iParts) {
  std::vector<int> edges(piRightEdges, piRightEdges + std::max(iParts, 0));
  {
    // The texts are resized at once, not in build, so that a SetPartText made before a posted
    // build has run is already accepted.
    std::lock_guard guard(m_pParts->lock);
    m_pParts->texts.resize(edges.size());
  }
  std::weak_ptr<Parts> weak = m_pParts;
  auto build = [weak, edges] {
    // Posted work can run after the status bar object is gone; the weak pointer then makes it do
    // nothing.
    auto parts = weak.lock();
    if (!parts || !parts->bar) return;
    // Deleting the old strip deletes its labels too, as they are its child widgets.
    delete parts->strip.data();
    parts->labels.clear();
    auto* strip = new PartStrip(parts->bar, edges);
    parts->bar->addWidget(strip, 1);
    parts->strip = strip;
    std::lock_guard guard(parts->lock);
    for (size_t i = 0; i < edges.size(); ++i) {
      QLabel* label = strip->Label(i);
      label->setText(parts->texts[i]);
      parts->labels.push_back(label);
    }
  };
  if (OnGuiThread()) {
    build();
  } else {
    Post(build);
  }
}

void SWStatusBar::SetPartText(int iPart, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  QString text = FormatV(pszFormat, args);
  va_end(args);
  {
    std::lock_guard guard(m_pParts->lock);
    if (iPart < 0 || iPart >= static_cast<int>(m_pParts->texts.size())) return;
    // Repeated updates with the same text end here and never reach the label.
    if (m_pParts->texts[iPart] == text) return;
    m_pParts->texts[iPart] = text;
  }
  std::weak_ptr<Parts> weak = m_pParts;
  // Only the index is captured, not the text, so a late run shows the newest text and not the one
  // that queued it.
  auto show = [weak, iPart] {
    auto parts = weak.lock();
    // Before the first build there are no labels; the text stays stored and build will show it.
    if (!parts || iPart >= static_cast<int>(parts->labels.size()) || !parts->labels[iPart]) return;
    std::lock_guard guard(parts->lock);
    parts->labels[iPart]->setText(parts->texts[iPart]);
  };
  if (OnGuiThread()) {
    show();
  } else {
    Post(show);
  }
}

int SWStatusBar::iGetPartText(int iPart, WCHAR* pwszBuffer, int cch) const {
  std::lock_guard guard(m_pParts->lock);
  // An index out of range reads as an empty text.
  if (iPart < 0 || iPart >= static_cast<int>(m_pParts->texts.size())) return ToWide({}, pwszBuffer, cch);
  return ToWide(m_pParts->texts[iPart], pwszBuffer, cch);
}
