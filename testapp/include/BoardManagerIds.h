// Resource ids of the board manager and its pages: dialogs, controls, icons,
// bitmaps and the commands between the tree, the pages and the board manager.
#pragma once

#include <windows.h>

// The board manager.
enum : DWORD {
  IDD_BOARD_MANAGER = 203,
  IDI_BOARD_MANAGER = 183,
  IDC_BM_TREE = 11191,
  IDC_BM_TABS = 11192,
  IDC_BM_START = 11193,
  IDC_BM_STOP = 1001,
  IDC_BM_CLOSE = 2,
  IDB_BM_ROOT = 205,
  IDB_BM_BOARD = 220,
  IDB_BM_UNUSED = 208,
  IDB_BM_ATTIC = 224,
  IDB_BM_E1_LINE = 225,
};

// Commands the tree sends and the pages post to the board manager.
enum : DWORD {
  ID_BM_CLEAR_PAGES = 40039,
  ID_BM_SELECT_NODE = 40040,
  ID_BM_UPDATE_BUTTONS = 40041,
};

// General settings page.
enum : DWORD {
  IDD_TAB_DRIVER = 211,
  IDI_TAB_DRIVER = 213,
  IDC_DRIVER_VERSION = 1011,
  IDC_DRIVER_SETUP = 11438,
  IDC_AUTO_START = 11439,
};

// Board parameters page.
enum : DWORD {
  IDD_TAB_BOARD = 218,
  IDC_BOARD_MODEL = 11205,
  IDC_BOARD_USED = 11206,
  IDC_BOARD_PCI = 11357,
  IDC_LOADER_FILE = 1078,
  IDC_LOADER_CHOOSE = 11207,
  IDC_ISDNM_FILE = 11361,
  IDC_ISDNM_CHOOSE = 11360,
  IDC_BOARD_SETUP = 11385,
  IDC_NO_H100 = 11245,
  IDC_H100_MASTER = 11240,
  IDC_DSP_6713 = 11345,
  IDC_DSP_6412 = 11346,
};

// Mezzanine type page.
enum : DWORD {
  IDD_TAB_ATTIC = 223,
  IDI_TAB_ATTIC = 216,
  IDC_ATTIC_KIND = 11209,
  IDC_ATTIC_LINES = 1013,
  IDC_ATTIC_SLOTS = 1014,
  IDC_ATTIC_SIGNALLING = 1016,
};

// Board information and driver counters pages.
enum : DWORD {
  IDD_BOARD_PROPERTIES = 185,
  IDC_BOARD_PROPERTIES = 1030,
  IDD_DRIVER_DEBUG = 219,
  IDC_DRIVER_DEBUG = 1032,
};

// The tab area of the board manager, where the pages sit.
#define KORVET_BM_PAGE_X 250
#define KORVET_BM_PAGE_Y 40
#define KORVET_BM_PAGE_CX 520
#define KORVET_BM_PAGE_CY 400
