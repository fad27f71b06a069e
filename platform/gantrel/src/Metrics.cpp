// Dialog layout units from the font Qt uses.
#include "Metrics.h"

#include <QApplication>
#include <QFontMetrics>

namespace gantrel {

QSize FontBaseUnits() {
  QFontMetrics metrics(QApplication::font());
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters / 26 + 1) / 2, metrics.height()};
}

namespace {

int Scale(int pixels, int base, int reference) {
  const long long scaled = static_cast<long long>(pixels) * base;
  return static_cast<int>(scaled >= 0 ? (scaled + reference / 2) / reference : (scaled - reference / 2) / reference);
}

}  // namespace

int ScaleX(int pixels) { return Scale(pixels, FontBaseUnits().width(), kReferenceBaseX); }
int ScaleY(int pixels) { return Scale(pixels, FontBaseUnits().height(), kReferenceBaseY); }

QRect ScaleRect(int x, int y, int cx, int cy) {
  const int left = ScaleX(x);
  const int top = ScaleY(y);
  return {left, top, ScaleX(x + cx) - left, ScaleY(y + cy) - top};
}

}  // namespace gantrel
