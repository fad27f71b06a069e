// Dialog layout units. Templates give positions and sizes in pixels of the
// reference dialog font, whose base units are 6 x 13 pixels (a quarter of the
// average character width and an eighth of the height make one dialog unit).
// As Windows scales dialog units by its dialog font, the library scales template
// pixels by the base units of the font Qt uses, so that texts keep their room.
#pragma once

#include <QRect>
#include <QSize>

namespace gantrel {

constexpr int kReferenceBaseX = 6;
constexpr int kReferenceBaseY = 13;

// The base units of the application's font: the average width of the Latin
// letters, rounded as Windows rounds it, and the line height.
QSize FontBaseUnits();

int ScaleX(int pixels);
int ScaleY(int pixels);
QRect ScaleRect(int x, int y, int cx, int cy);

}  // namespace gantrel
