// The tool bar's images: one strip of 16 x 16 pictograms, indexed by the buttons'
// bitmap numbers (0 board manager, 3 exit, 7-8 playback start and stop, 9-10
// recording start and stop, 11-12 oscillogram start and stop, 13 FXS and 14 FXO(M)
// hardware parameters of a group); the numbers no button uses are left empty.
#include <KorvetIds.h>
#include <KorvetResources.h>

namespace {

const char* const kToolBarXpm[] = {
    "240 16 14 1",
    ". c None",
    "k c #202020",
    "g c #2E9E4F",
    "G c #1C6B34",
    "r c #D83030",
    "R c #902020",
    "b c #3465C8",
    "B c #1F3F80",
    "y c #E8B828",
    "s c #9A9A9A",
    "S c #5A5A5A",
    "w c #FFFFFF",
    "c c #2A8F8F",
    "o c #B07030",
    "................................................................................................................................................................................................................................................",
    ".................................................SSSSSSSS..........................................................g............................................................SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS.....................SSSSSS.....",
    ".................................................SooooooS..........................................................ggg............GGGGGGGGGGGG.......RRRRRR.......RRRRRRRRRRRR..SwwwwwwwwwwwwwwSSwwwwwwwwwwwwwwS.....................SSSSSS.....",
    "GGGGGGGGGGGGGGGG.................................SooooooS..........................................................gggg...........GggggggggggG.....RRrrrrrrRR.....RrrrrrrrrrrR..SwwwwwwwwwwwwwwSSwwwwwwwwwwwwwwS.bbbbbbbbbbbbbb.....SSSSSSSS....",
    "GggggsgsgggggggG.................................SooooooS.rr.......................................................gggggg.........GggggggggggG.....RrrrrrrrrR.....RrrrrrrrrrrR..SwwwbbbwwwwwwwwSSwwwbbbwwwwwwwwS.bbbbbbbbbbbbbb.....SsyyyysS....",
    "GgggkkkkkkgggggG.................................SooooooS..rr......................................................gggggggg.......GggggggggggG....RrrrrrrrrrrR....RrrrrrrrrrrR..SwwbbwbbwwwwwwwSSwwbbwbbwwwwwwwS.bbb........bbb.....SsyyyysS....",
    "GggskkkkkksgyggG.................................SooooooS...rr.....................................................ggggggggg......GggggggggggG....RrrrrrrrrrrR....RrrrrrrrrrrR..SwbbwwwbwwwwwwwSSwbbwwwbwwwwwwwS.bbb........bbb.....SssssssS....",
    "GgggkkkkkkgggggG.................................Soooooorrrrrrr....................................................ggggggggggg....GggggggggggG....RrrrrrrrrrrR....RrrrrrrrrrrR..SwbwwwwbbwwwwwwSSwbwwwwbbwwwwwwS....................SssssssS....",
    "GggskkkkkksgyggG.................................Sooooyorrrrrrr....................................................ggggggggggg....GggggggggggG....RrrrrrrrrrrR....RrrrrrrrrrrR..SbbwwwwwbwwwwwbSSbbwwwwwbwwwwwbS...BBBBBBBBBB.......SssssssS....",
    "GgggkkkkkkgggggG.................................SooooooS...rr.....................................................ggggggggg......GggggggggggG....RrrrrrrrrrrR....RrrrrrrrrrrR..SwwwwwwwbbwrrrbSSwwwwwwwbbRRRRRS...BbbbbbbbbB.......SSSSSSSS....",
    "GgggkkkkkkgggggG.................................SooooooS..rr......................................................gggggggg.......GggggggggggG....RrrrrrrrrrrR....RrrrrrrrrrrR..SwwwwwwwwbrrrrrSSwwwwwwwwbRRRRRS...BbwbwbwbbB..........kk.......",
    "GggggsgsgggggggG.................................SooooooS.rr.......................................................gggggg.........GggggggggggG.....RrrrrrrrrR.....RrrrrrrrrrrR..SwwwwwwwwbrrrrrSSwwwwwwwwbRRRRRS...BbbbbbbbbB..........kk.......",
    "GGGGGGGGGGGGGGGG.................................SooooooS..........................................................gggg...........GggggggggggG.....RRrrrrrrRR.....RrrrrrrrrrrR..SwwwwwwwwwrrrrrSSwwwwwwwwwRRRRRS...BbwbwbwbbB..........kkkkkkkk.",
    "..y.y.y.y.y.y.y..................................SooooooS..........................................................ggg............GGGGGGGGGGGG.......RRRRRR.......RRRRRRRRRRRR..SwwwwwwwwwwrrrwSSwwwwwwwwwRRRRRS...BbbbbbbbbB..........kkkkkkkk.",
    "..y.y.y.y.y.y.y..................................SSSSSSSS..........................................................g............................................................SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS...BBBBBBBBBB...................",
    "................................................................................................................................................................................................................................................",
};

constexpr SWBitmapTemplate kToolBarBitmap{IDB_TOOLBAR, kToolBarXpm};

}  // namespace

void RegisterToolBarBitmap() { SWRegisterBitmap(kToolBarBitmap); }
