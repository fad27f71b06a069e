// Bitmaps and icons of the resource tables as Qt images.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

#include <winuser.h>

namespace gantrel {

// The images of a bitmap strip; a missing bitmap gives one plain placeholder image.
QList<QPixmap> BitmapImages(DWORD bitmapId);
QPixmap IconPixmap(DWORD iconId);

}  // namespace gantrel
