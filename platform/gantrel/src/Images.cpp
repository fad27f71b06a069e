// Bitmap strips cut into square images.
#include "Images.h"

#include <QColor>
#include <QImage>

#include <SWResources.h>

namespace gantrel {
namespace {

// Turns XPM resource data into pixmaps by id. When no template is found or its data yields a null
// pixmap, both lookups substitute a 16 by 16 tile whose colour is derived from the id.
QPixmap FromXpm(const SWBitmapTemplate* bitmap) {
  if (!bitmap || bitmap->xpm.empty()) return {};
  return QPixmap(bitmap->xpm.data());
}

QPixmap Placeholder(DWORD id) {
  QPixmap pixmap(16, 16);
  pixmap.fill(QColor::fromHsv(static_cast<int>(id * 47 % 360), 80, 200));
  return pixmap;
}

}  // namespace

QList<QPixmap> BitmapImages(DWORD bitmapId) {
  QPixmap strip = FromXpm(SWFindBitmap(bitmapId));
  if (strip.isNull()) return {Placeholder(bitmapId)};
  int side = strip.height();
  QList<QPixmap> images;
  // A 64 by 16 strip gives images at x 0, 16, 32 and 48. A remainder narrower than the height is
  // dropped, so a strip narrower than it is high gives an empty list.
  for (int x = 0; side > 0 && x + side <= strip.width(); x += side) images.append(strip.copy(x, 0, side, side));
  return images;
}

QPixmap IconPixmap(DWORD iconId) {
  QPixmap icon = FromXpm(SWFindIcon(iconId));
  return icon.isNull() ? Placeholder(iconId) : icon;
}

}  // namespace gantrel
