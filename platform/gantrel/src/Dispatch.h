// The GUI thread: the application object, posting work to it from any thread,
// and delivering messages to the objects of windows and controls.
#pragma once

#include <functional>

#include "Node.h"

namespace gantrel {

// Creates the Qt application on the calling thread when none exists yet.
void EnsureApplication();
bool OnGuiThread();

// Queues work for the GUI thread without waiting; runs in posting order.
void Post(std::function<void()> work);

// Runs work with the live node of the handle: at once on the GUI thread, else posted.
// Dropped when the handle no longer names a window or control.
void RunOn(HWND hwnd, std::function<void(Node&)> work);

// Sends a message to the object behind a handle (GUI thread); 0 when there is none.
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs the GUI thread's queue until every posted piece of work has run or the time is up.
bool RunPosted(int timeoutMs);

}  // namespace gantrel
