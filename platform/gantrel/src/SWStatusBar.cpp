// Status bar parts over QStatusBar labels.
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <cstdarg>
#include <mutex>
#include <vector>

#include <SWToolBar.h>

#include "Dispatch.h"
#include "Text.h"

using namespace gantrel;

struct SWStatusBar::Parts {
  mutable std::mutex lock;
  std::vector<QString> texts;
  QPointer<QStatusBar> bar;
  std::vector<QPointer<QLabel>> labels;  // GUI thread
};

SWStatusBar::SWStatusBar(HINSTANCE hInstance, SWObject* pParent, DWORD, DWORD) : m_pParts(std::make_shared<Parts>()) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  NodePtr window = Find(m_hParentWnd);
  if (auto* main = window ? qobject_cast<QMainWindow*>(window->widget.data()) : nullptr) m_pParts->bar = main->statusBar();
}

SWStatusBar::~SWStatusBar() {
  if (!OnGuiThread()) return;
  for (auto& label : m_pParts->labels) delete label.data();
}

void SWStatusBar::SetParts(const int* piRightEdges, int iParts) {
  std::vector<int> edges(piRightEdges, piRightEdges + std::max(iParts, 0));
  {
    std::lock_guard guard(m_pParts->lock);
    m_pParts->texts.resize(edges.size());
  }
  std::weak_ptr<Parts> weak = m_pParts;
  auto build = [weak, edges] {
    auto parts = weak.lock();
    if (!parts || !parts->bar) return;
    for (auto& label : parts->labels) delete label.data();
    parts->labels.clear();
    int left = 0;
    for (int edge : edges) {
      auto* label = new QLabel(parts->bar);
      if (edge >= 0) {
        label->setFixedWidth(std::max(edge - left, 0));
        left = edge;
        parts->bar->addWidget(label);
      } else {
        parts->bar->addWidget(label, 1);
      }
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
    if (m_pParts->texts[iPart] == text) return;
    m_pParts->texts[iPart] = text;
  }
  std::weak_ptr<Parts> weak = m_pParts;
  auto show = [weak, iPart] {
    auto parts = weak.lock();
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
  if (iPart < 0 || iPart >= static_cast<int>(m_pParts->texts.size())) return ToWide({}, pwszBuffer, cch);
  return ToWide(m_pParts->texts[iPart], pwszBuffer, cch);
}
