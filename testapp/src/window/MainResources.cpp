// The main window's menu, accelerators, tool bar and the lines list's pop-up menu.
#include <KorvetResources.h>

#include <CTBoardErrorDialog.h>
#include <CTBoardManager.h>
#include <CTConnectDialogs.h>
#include <CTLineSetupDialog.h>
#include <KorvetIds.h>

#include <mutex>

namespace {

// Holds the tables from which the main window builds its menus, accelerators and tool bar, and
// registers the menu and accelerator tables under their ids. The tables are tied together by
// command ids: the same number in a menu row, a key and a button reaches the same case in
// CTMainWindow's command handling, so an id has to be changed in all of them at once. In this
// table a SWM_POPUP row opens a menu and SWM_END closes it. The key named after a tab is only
// text; the binding itself is in kAccelerators.
constexpr SWMenuRow kMainMenu[] = {
    {SWM_POPUP, 0, "&Платы"},
    {SWM_ITEM, 40001, "&Менеджер плат\tCtrl+O"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40046, "Установка соединения для группы каналов\tShift+N"},
    {SWM_ITEM, 40070, "Аппаратные параметры FXS для группы каналов"},
    {SWM_ITEM, 40072, "Аппаратные параметры FXO(M) для группы каналов"},
    {SWM_ITEM, 40050, "Параметры для группы каналов\tShift+V"},
    {SWM_ITEM, 40059, "Параметры для группы каналов FXO(M)\tShift+F"},
    {SWM_ITEM, 40061, "Параметры для группы каналов FXOM\tShift+M"},
    {SWM_ITEM, 40057, "Генерация тонов для группы каналов\tShift+E"},
    {SWM_ITEM, 40053, "Параметры записи для группы каналов\tShift+R"},
    {SWM_ITEM, 40055, "Параметры воспроизвеедния для группы каналов\tShift+P"},
    {SWM_ITEM, 40048, "Конференция для группы каналов\tShift+K"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40078, "Начать воспроизведение\tCtrl+P"},
    {SWM_ITEM, 40079, "Остановить воспроизведение\tCtrl+S"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40080, "Начать запись\tCtrl+R"},
    {SWM_ITEM, 40081, "Остановить запись\tCtrl+T"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40082, "Начать запись осцилограмм\tCtrl+O"},
    {SWM_ITEM, 40083, "Остановить запись осцилограмм\tCtrl+T"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40052, "Выделить все\tCtrl+A"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40005, "&Выход\tCtrl+X"},
    {SWM_END, 0, nullptr},
    {SWM_POPUP, 0, "Канал"},
    {SWM_ITEM, 40025, "Установка соединения\tAtl+N"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40027, "Генерация тона АТС\tAlt+E"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40066, "Параметры FXS"},
    {SWM_ITEM, 40068, "Параметры FXO"},
    {SWM_ITEM, 40009, "Параметры АОН\tAlt+A"},
    {SWM_ITEM, 40008, "&Телефонные параметры FXOM\tAlt+T"},
    {SWM_ITEM, 40065, "&Интерфейсные параметры\tAlt+I"},
    {SWM_ITEM, 40074, "Параметры H.100\tAlt+H"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40014, "VOX ,VAD и DTMF\tAlt+V"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40016, "Акустопуск и Стоп\tAlt+U"},
    {SWM_ITEM, 40018, "АРУ\tAlt+C"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40020, "Воспроизведение\tAlt+P"},
    {SWM_ITEM, 40023, "Запись\tAlt+R"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40030, "Коммутация\tAlt+S"},
    {SWM_ITEM, 40037, "Конференция\tAlt+K"},
    {SWM_END, 0, nullptr},
};

// FVIRTKEY makes the table compare key codes instead of characters, so the letter keys work in
// either case and under a Russian keyboard layout. The letters in kAccelerators must therefore be
// capitals, since those equal the key codes.
constexpr BYTE kAlt = FVIRTKEY | FALT;
constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
constexpr BYTE kShift = FVIRTKEY | FSHIFT;

// Ctrl+O appears twice: the first binding (the board manager) is the one that acts.
constexpr ACCEL kAccelerators[] = {
    {kAlt, 'U', 40016},   {kAlt, 'C', 40018},   {kCtrl, 'O', 40001},  {kAlt, 'I', 40065},   {kAlt, 'K', 40037},
    {kAlt, 'N', 40025},   {kCtrl, 'X', 40005},  {kAlt, 'E', 40027},   {kShift, 'K', 40048}, {kShift, 'N', 40046},
    {kShift, 'F', 40059}, {kShift, 'M', 40061}, {kShift, 'E', 40057}, {kShift, 'V', 40050}, {kShift, 'P', 40055},
    {kShift, 'R', 40053}, {kAlt, 'H', 40074},   {kAlt, 'P', 40020},   {kAlt, 'R', 40023},   {kAlt, 'A', 40009},
    {kAlt, 'T', 40008},   {kAlt, 'S', 40030},   {kAlt, 'V', 40014},   {kCtrl, 'P', 40078},  {kCtrl, 'S', 40079},
    {kCtrl, 'R', 40080},  {kCtrl, 'T', 40081},  {kAlt, 'G', ID_UNKNOWN_ALT_G},   {kCtrl, 'O', 40082},
};

// Ties the rows to the id by which CTMainWindow creates its SWMenu. The table must be registered
// before that.
constexpr SWMenuTemplate kMenu{IDM_MAIN, kMainMenu};
// The same for the keys, which CTMainWindow loads through SWAccel by IDA_MAIN.
constexpr SWAccelTemplate kAccel{IDA_MAIN, kAccelerators};

// iBitmap is the button's image index, not its place on the bar. Each button starts enabled;
// CTMainWindow::_UpdateMenu then disables those that need lines. The remaining fields are zero: no
// user data and no text of its own.
constexpr TBBUTTON Button(int iBitmap, int iCommand, BYTE bStyle = TBSTYLE_BUTTON) {
  return {iBitmap, iCommand, TBSTATE_ENABLED, bStyle, {}, 0, 0};
}
// A gap between buttons. It has no command, so it can be neither pressed nor addressed by
// EnableButton.
constexpr TBBUTTON Separator() { return {0, 0, 0, TBSTYLE_SEP, {}, 0, 0}; }

}  // namespace

// The order here is the order on the bar. The two TBSTYLE_CHECK buttons stay pressed until they
// are released, which lets CTMainWindow show that the board manager is open or that an exit is
// being confirmed.
const TBBUTTON g_aToolBarButtons[] = {
    Button(0, 40001, TBSTYLE_CHECK), Separator(), Button(7, 40078),  Separator(), Button(8, 40079),
    Separator(),                     Button(9, 40080), Separator(), Button(10, 40081), Separator(),
    Button(11, 40082),               Separator(), Button(12, 40083), Separator(), Button(13, 40070),
    Separator(),                     Button(14, 40072), Separator(), Button(3, 40005, TBSTYLE_CHECK),
};
// Separators count as entries too: 10 buttons and 9 separators give 19. Taken from the array's
// size, so it follows when a button is added.
const int g_iToolBarButtons = sizeof(g_aToolBarButtons) / sizeof(g_aToolBarButtons[0]);

// Beside the board manager's and the exit's own tips, each button is named by the
// text of its command in the lines list's pop-up menu.
const DWORD g_adwToolTips[] = {40001, IDS_TIP_BOARD_MANAGER, 40078, 7,  40079, 11,  40080, 13,           40081, 15,
                               40082, 34, 40083, 36, 40070, 263, 40072, 264, 40005, IDS_TIP_EXIT, 0};

// The rows go from the commands of the current line to those for groups of lines, and then to
// voice and selection. The list is passed without a length, so the row of zeros ends it. MF_STRING
// is itself 0, which means that a text row differs from the end only by its other numbers; its
// command must not be 0. CTListView::UpdatePopupMenu sets which items are enabled before the menu
// is shown.
const SWPopupMenuRow g_aLinesPopupMenu[] = {
    {MF_STRING, 40025, 96},  {MF_SEPARATOR, 0, 0},    {MF_STRING, 40027, 99},  {MF_SEPARATOR, 0, 0},
    {MF_STRING, 40066, 261}, {MF_STRING, 40068, 262}, {MF_STRING, 40008, 78},  {MF_STRING, 40009, 80},
    {MF_STRING, 40065, 244}, {MF_STRING, 40074, 284}, {MF_SEPARATOR, 0, 0},    {MF_STRING, 40014, 82},
    {MF_SEPARATOR, 0, 0},    {MF_STRING, 40016, 83},  {MF_STRING, 40018, 84},  {MF_SEPARATOR, 0, 0},
    {MF_STRING, 40020, 90},  {MF_STRING, 40023, 93},  {MF_SEPARATOR, 0, 0},    {MF_STRING, 40030, 126},
    {MF_STRING, 40037, 138}, {MF_SEPARATOR, 0, 0},    {MF_STRING, 40046, 22},  {MF_STRING, 40070, 263},
    {MF_STRING, 40072, 264}, {MF_STRING, 40050, 37},  {MF_STRING, 40059, 116}, {MF_STRING, 40061, 119},
    {MF_STRING, 40057, 113}, {MF_STRING, 40053, 51},  {MF_STRING, 40055, 104}, {MF_STRING, 40048, 35},
    {MF_SEPARATOR, 0, 0},    {MF_STRING, 40078, 7},   {MF_STRING, 40079, 11},  {MF_SEPARATOR, 0, 0},
    {MF_STRING, 40080, 13},  {MF_STRING, 40081, 15},  {MF_SEPARATOR, 0, 0},    {MF_STRING, 40082, 34},
    {MF_STRING, 40083, 36},  {MF_SEPARATOR, 0, 0},    {MF_STRING, 40052, 47},  {0, 0, 0},
};

void RegisterKorvetResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterKorvetStrings();
    RegisterToolBarBitmap();
    SWRegisterMenu(kMenu);
    SWRegisterAccelerators(kAccel);
    RegisterBoardErrorDialog();
    RegisterLineDialogs();
    RegisterBoardManagerResources();
    RegisterConnectDialogs();
  });
}
