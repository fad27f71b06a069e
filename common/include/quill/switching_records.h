// Request records of line switching and conferences.
#pragma once

#include <cstddef>

#include <ntdef.h>

#pragma pack(push, 4)

// IOCTL_LINK_LINES: link two lines of one board.
struct TLinkLinesParams {
  ULONG dwBoardHandle;
  ULONG dwOn;
  ULONG dwSrcLine;
  ULONG dwDstLine;
  ULONG dwOption;  // link record option 0..15
};

// IOCTL_SET_COMMUTATION: the destination line listens to the source line, on the same
// board or over H.100 between boards.
struct TCommutationParams {
  ULONG dwBoardHandle;  // destination board
  ULONG dwLine;         // destination line
  ULONG dwSrcBoardHandle;
  ULONG dwSrcLine;
  ULONG dwOn;
  ULONG dwOption;       // link record option 0..15
};

// IOCTL_SET_SIMPLEX_LINK: a one-way link of two lines of one board.
struct TSimplexLinkParams {
  ULONG dwBoardHandle;
  ULONG dwOn;
  ULONG dwSrcLine;
  ULONG dwDstLine;
  ULONG dwOption;
};

// IOCTL_SET_CONFERENCE.
struct TConferenceParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwConference;  // 0..119
  ULONG dwOperation;   // CONFERENCE_*
};
inline constexpr ULONG CONFERENCE_REMOVE = 0;
inline constexpr ULONG CONFERENCE_ADD = 1;
inline constexpr ULONG CONFERENCE_REMOVE_ALL = 2;
inline constexpr ULONG CONFERENCE_COUNT = 120;

#pragma pack(pop)

static_assert(sizeof(TLinkLinesParams) == 20 && offsetof(TLinkLinesParams, dwOption) == 16);
static_assert(sizeof(TCommutationParams) == 24 && offsetof(TCommutationParams, dwSrcBoardHandle) == 8);
static_assert(offsetof(TCommutationParams, dwOn) == 16 && offsetof(TCommutationParams, dwOption) == 20);
static_assert(sizeof(TSimplexLinkParams) == 20 && offsetof(TSimplexLinkParams, dwDstLine) == 12);
static_assert(sizeof(TConferenceParams) == 16 && offsetof(TConferenceParams, dwOperation) == 12);
