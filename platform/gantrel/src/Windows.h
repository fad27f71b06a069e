// Top-level windows and dialogs as Qt widgets: creation from templates,
// destruction, and the default handling of messages.
#pragma once

#include "Node.h"

namespace gantrel {

// A main window node (QMainWindow) owned by the object.
NodePtr CreateMainWindow(SWObject* object);

// A dialog node built from its template: a top-level QDialog, or a page inside
// the parent window when the template has SWD_CHILD.
NodePtr CreateDialog(SWObject* object, HWND parent, const SWDialogTemplate& dialog, bool modal);

// Destroys a window or control and everything in it; the objects stay.
void DestroyNode(HWND hwnd);

// The default handling of a message for a handle without an object, and the
// base class's handling of what it does not take itself.
LRESULT DefaultMessage(Node& node, UINT msg, WPARAM wParam, LPARAM lParam);

// The widget under which a window's children are placed.
QWidget* ClientWidget(Node& window);

}  // namespace gantrel
