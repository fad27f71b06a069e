#include "tsp_control.h"

#include <quill/load_image.h>

namespace {

constexpr ULONG kWeightClassConst = 1;
constexpr ULONG kWeightClassLast = 6;
constexpr ULONG kConstSet = 1;
constexpr ULONG kConstAddPerAttic = 2;
constexpr USHORT kWeightFlagFirst = 1;
constexpr USHORT kWeightFlagLast = 5;

}  // namespace

BOOLEAN dwCheckImageWeights(const UCHAR* lpbImage, ULONG dwImageSize) {
  if (dwImageSize < LOAD_IMAGE_WEIGHTS_FLAG_OFFSET + sizeof(USHORT)) {
    return FALSE;
  }
  USHORT wFlag;
  RtlCopyMemory(&wFlag, lpbImage + LOAD_IMAGE_WEIGHTS_FLAG_OFFSET, sizeof(wFlag));
  return wFlag >= kWeightFlagFirst && wFlag <= kWeightFlagLast;
}

NTSTATUS dwGetTspVersionFromLoader(const UCHAR* lpbImage, ULONG dwImageSize, PULONG lpdwVersion) {
  UNREFERENCED_PARAMETER(lpbImage);
  UNREFERENCED_PARAMETER(dwImageSize);
  *lpdwVersion = 0;
  return STATUS_SUCCESS;
}

NTSTATUS dwLoadWeightsFromImage(TBoard* lpBoard, const UCHAR* lpbImage, ULONG dwImageSize) {
  UNREFERENCED_PARAMETER(lpBoard);
  UNREFERENCED_PARAMETER(lpbImage);
  UNREFERENCED_PARAMETER(dwImageSize);
  return STATUS_SUCCESS;
}

void LogAllTmsWeights(const TBoard* lpBoard) { UNREFERENCED_PARAMETER(lpBoard); }

void InitTspControl(TTspControl* lpTsp) {
  RtlZeroMemory(lpTsp->swConstSystemWeight, sizeof(lpTsp->swConstSystemWeight));
  RtlZeroMemory(lpTsp->lLoad, sizeof(lpTsp->lLoad));
}

NTSTATUS dwSetWeightMap(TBoard* lpBoard, ULONG dwDsp, ULONG dwCode, ULONG dwValue) {
  const ULONG dwClass = (dwCode >> 8) & 0xFF;
  if (dwClass < kWeightClassConst || dwClass > kWeightClassLast || dwDsp >= TMS_MAX_COUNT) {
    return STATUS_NOT_SUPPORTED;
  }
  if (dwClass != kWeightClassConst) {
    return STATUS_SUCCESS;
  }
  SHORT& swConst = lpBoard->Tsp.swConstSystemWeight[dwDsp];
  if ((dwCode & 0xFF) == kConstSet) {
    swConst = static_cast<SHORT>(dwValue);
  } else if ((dwCode & 0xFF) == kConstAddPerAttic && lpBoard->Tsp.dwTmsCount > 0) {
    swConst = static_cast<SHORT>(swConst + (lpBoard->Tsp.dwTmsCount - 1) * dwValue);
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwCalculateBoardResource(TMainExt* lpMainExt, ULONG dwSlot) {
  lpMainExt->Boards[dwSlot].dwResourceMode = RESOURCE_MODE_UNDEFINED;
  return STATUS_SUCCESS;
}
