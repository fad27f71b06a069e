// The window library: every class and call a program uses.
#pragma once

#include <SWBoundControls.h>
#include <SWComboBox.h>
#include <SWDialog.h>
#include <SWInfoListView.h>
#include <SWListView.h>
#include <SWMainWindow.h>
#include <SWMenu.h>
#include <SWMessageBox.h>
#include <SWMutex.h>
#include <SWObject.h>
#include <SWResources.h>
#include <SWText.h>
#include <SWThread.h>
#include <SWToolBar.h>
#include <SWTreeView.h>
#include <winuser.h>
