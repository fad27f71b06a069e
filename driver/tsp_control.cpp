#include "tsp_control.h"

#include <quill/load_image.h>

#include "line_params.h"
#include "monitor_log.h"
#include "tsp_resources.h"

namespace {

// The class is the high byte of a weight code, and dwSetWeightMap switches on it.
constexpr ULONG kClassConst = 1;
constexpr ULONG kClassIcos = 2;
constexpr ULONG kClassCoder = 3;
constexpr ULONG kClassDecoder = 4;
constexpr ULONG kClassConfServer = 5;
constexpr ULONG kClassSummServer = 6;
// Low bytes of a class 1 code: replace the constant weight, or add to it once for each DSP besides
// the main one.
constexpr ULONG kConstSet = 1;
constexpr ULONG kConstAddPerAttic = 2;
constexpr USHORT kWeightFlagFirst = 1;
constexpr USHORT kWeightFlagLast = 5;
constexpr ULONG kVersionSearchBytes = 1024;
constexpr ULONG kVersionFields = 4;
constexpr ULONG kVersionFieldMax = 32;
constexpr CHAR kBuildLabel[] = "BUILD ";
// Six characters: the terminating NUL is not part of the search.
constexpr ULONG kBuildLabelLength = sizeof(kBuildLabel) - 1;
// A record starts with two 16-bit values, its length (these 4 bytes included) and the DSP kind it
// is for.
constexpr ULONG kWeightRecordHead = 4;
// On boards of version 0 the main DSP has the last table index, however many DSPs are fitted.
constexpr ULONG kOldMainTms = TMS_MAX_COUNT - 1;
constexpr ULONG kMainKindFirst = 1;  // DSP kinds 1 and 2 are main DSPs
constexpr ULONG kMainKindLast = 2;

ULONG dwTmsCount(const TTspControl* lpTsp) {
  // Bounds the loops over the per-DSP tables even if the count in the record is larger.
  return lpTsp->dwTmsCount < TMS_MAX_COUNT ? lpTsp->dwTmsCount : TMS_MAX_COUNT;
}

// Weights are kept at most at the budget: a larger one fits on no DSP either, and the
// 16-bit field cannot wrap into a negative weight that every budget check would admit.
SHORT swSaturatedWeight(ULONG64 qwWeight) {
  if (qwWeight > TMS_LOAD_BUDGET) {
    LogPrintf("ERROR>'dwSetWeightMap'. Weight %u is above the DSP budget; %d is kept.",
              static_cast<ULONG>(qwWeight > 0xFFFFFFFFu ? 0xFFFFFFFFu : qwWeight), TMS_LOAD_BUDGET);
    return static_cast<SHORT>(TMS_LOAD_BUDGET);
  }
  return static_cast<SHORT>(qwWeight);
}

void AddWeight(SHORT* lpswWeight, ULONG64 qwValue) {
  const ULONG64 qwHeld = *lpswWeight > 0 ? static_cast<ULONG64>(*lpswWeight) : 0;
  *lpswWeight = swSaturatedWeight(qwHeld + qwValue);
}

// Counts (low byte 0) are set, weights add up.
void SetCountOrWeight(LONG* lplCount, SHORT* lpswWeights, ULONG dwWeights, ULONG dwIndex, ULONG dwValue) {
  // Index 1 goes to the first array entry. An index above dwWeights changes nothing and is not
  // reported.
  if (dwIndex == 0) {
    *lplCount = static_cast<LONG>(dwValue);
  } else if (dwIndex <= dwWeights) {
    AddWeight(&lpswWeights[dwIndex - 1], dwValue);
  }
}

USHORT wReadHalf(const UCHAR* lpbAt) {
  USHORT wValue;
  // Copied bytewise, as an offset in the image need not be aligned for a 16-bit read.
  RtlCopyMemory(&wValue, lpbAt, sizeof(wValue));
  return wValue;
}

// Where "BUILD " starts in the first 1024 bytes; dwSize when it is not there.
ULONG dwFindBuildLabel(const UCHAR* lpbImage, ULONG dwSize) {
  const ULONG dwEnd = dwSize < kVersionSearchBytes ? dwSize : kVersionSearchBytes;
  // The whole label has to lie before dwEnd, so a short or empty image is never read past its end.
  for (ULONG i = 0; i + kBuildLabelLength <= dwEnd; ++i) {
    if (RtlCompareMemory(lpbImage + i, kBuildLabel, kBuildLabelLength) == kBuildLabelLength) {
      return i;
    }
  }
  return dwSize;
}

// The DSP indexes a weight record of the DSP kind applies to, as a bit mask.
ULONG dwRecordTargets(const TBoard* lpBoard, ULONG dwKind) {
  const TTspControl& Tsp = lpBoard->Tsp;
  const ULONG dwCount = dwTmsCount(&Tsp);
  ULONG dwTargets = 0;
  // With a version other than 0, a DSP's position and its table index are the same, so bit i can
  // stand for both.
  if (Tsp.dwTspVersion != 0) {
    for (ULONG i = 0; i < dwCount; ++i) {
      if (lpBoard->dwTmsKind[i] == dwKind) {
        dwTargets |= 1u << i;
      }
    }
    return dwTargets;
  }
  // On version 0 these kinds go to the main DSP's fixed index without a look at the fitted kinds.
  if (dwKind >= kMainKindFirst && dwKind <= kMainKindLast) {
    return 1u << kOldMainTms;
  }
  // Stops one short of the count, because the last position belongs to the main DSP. A count of 0
  // gives no pass at all.
  for (ULONG i = 0; i + 1 < dwCount; ++i) {
    if (lpBoard->dwTmsKind[i] == dwKind) {
      dwTargets |= 1u << i;
    }
  }
  return dwTargets;
}

void LogWeightArray(PCSTR lpszCaption, LONG lCount, const SHORT* lpswWeights, ULONG dwWeights) {
  LogPrintf(lpszCaption, lCount);
  for (ULONG i = 0; i < dwWeights; ++i) {
    if (lpswWeights[i] != 0) {
      // Printed from 1, which matches the low byte of the weight code that sets the entry.
      LogPrintf("WEIGHT>   Index=%0X, Weight=%d", i + 1, lpswWeights[i]);
    }
  }
}

// dwPosition is for dwTmsKind and dwDsp for the weight tables. They differ for the main DSP of a
// version 0 board: with three DSPs its position is 2, but its index is TMS_MAX_COUNT - 1.
void LogTmsWeights(const TBoard* lpBoard, ULONG dwPosition, ULONG dwDsp) {
  const TTspControl& Tsp = lpBoard->Tsp;
  if (dwDsp == dwGetMainTmsIndex(&Tsp)) {
    LogPrintf("WEIGHT> Main TMS weights array. Index=%d, Type=%0X", dwDsp, lpBoard->dwTmsKind[dwPosition]);
  } else {
    LogPrintf("WEIGHT> Attic weights array. Index=%d, Type=%0X", dwDsp, lpBoard->dwTmsKind[dwPosition]);
  }
  LogPrintf("WEIGHT>   Const system weight=%d", Tsp.swConstSystemWeight[dwDsp]);
  LogWeightArray("WEIGHT>   ICOS weights array. ResCount=%d", Tsp.lIcosSlotCount[dwDsp], Tsp.swIcosWeight[dwDsp],
                 TSP_ICOS_PROPERTIES);
  // Starts at codec 1, since codec 0 stands for no coder and its entry is not charged.
  LogWeightArray("WEIGHT>   Coder weights array. ResCount=%d", Tsp.lCoderCount[dwDsp], Tsp.swCoderWeight[dwDsp] + 1,
                 TSP_CODECS - 1);
  LogWeightArray("WEIGHT>   Decoder weights array. ResCount=%d", Tsp.lDecoderCount[dwDsp], Tsp.swDecoderWeight[dwDsp] + 1,
                 TSP_CODECS - 1);
  LogPrintf("WEIGHT>   ConfServer weights array. ResCount=%d", Tsp.lConfServerCount[dwDsp]);
  LogPrintf("WEIGHT>   Weight=%d", Tsp.swConfServerWeight[dwDsp]);
  LogPrintf("WEIGHT>   SummServer weights array. ResCount=%d", Tsp.lSummServerCount[dwDsp]);
  LogPrintf("WEIGHT>   Weight=%d", Tsp.swSummServerWeight[dwDsp]);
}

// The ICOS mask a line's kind and hardware need at open; 0 for lines served without one.
ULONG dwTrialIcosMask(BYTE bKind, ULONG dwHardwareMask, BOOLEAN blEcho) {
  const ULONG dwEcho = blEcho ? 2 : 0;
  switch (bKind) {
    case LINE_KIND_FXO:
    case LINE_KIND_FXS: {
      ULONG dwMask = 1;
      // Work the line hardware does itself is left out of the mask, which keeps the DSP load
      // lower.
      if ((dwHardwareMask & LINE_HW_CANCELS_ECHO) == 0) {
        dwMask |= dwEcho;
      }
      const BOOLEAN blDtmf = (dwHardwareMask & LINE_HW_DETECTS_DTMF) == 0;
      if (blDtmf) {
        dwMask |= 4;
      }
      if ((dwHardwareMask & LINE_HW_DETECTS_TONES) == 0) {
        // Bit 8 is added only when the DTMF bit 4 is not. With echo wanted and no help from the
        // hardware the mask is 1 + 2 + 4 + 16 = 23; with hardware DTMF alone it is 1 + 2 + 8 + 16
        // = 27.
        dwMask |= (blDtmf ? 0 : 8) | 16;
      }
      return dwMask;
    }
    case LINE_KIND_E1TS:
      return 5 | dwEcho;
    case LINE_KIND_H100:
      return 21 | dwEcho;
    case LINE_KIND_FXOM:
      return 29 | dwEcho;
    default:
      return 0;
  }
}

ULONG dwLineCount(const TBoard* lpBoard) {
  return lpBoard->dwMaxLines < QUILLMX_MAX_LINES ? lpBoard->dwMaxLines : QUILLMX_MAX_LINES;
}

// Opens every line's ICOS resource; TRUE when all lines are served. All are closed again.
BOOLEAN blTrialIcos(TBoard* lpBoard, BOOLEAN blEcho) {
  TTspControl* lpTsp = &lpBoard->Tsp;
  BOOLEAN blServed = TRUE;
  LONG lSum;
  // Ends at the first line that cannot be served, as one failure settles the answer.
  for (ULONG i = 0; i < dwLineCount(lpBoard) && blServed; ++i) {
    const ULONG dwMask = dwTrialIcosMask(lpBoard->Lines[i].bKind, lpBoard->dwHardwareMask[i], blEcho);
    // A mask of 0 counts as served without an open.
    blServed = dwMask == 0 || OpenIntfsTspResourse(lpTsp, i, dwMask, &lSum) != nullptr;
  }
  // Runs over all lines, even those the loop above did not reach; closing a channel without a
  // resource does nothing. A resource held before the trial would be closed as well, so no line
  // may be in use at this time.
  for (ULONG i = 0; i < dwLineCount(lpBoard); ++i) {
    CloseIntfsTspResourse(lpTsp, i, &lSum);
  }
  return blServed;
}

// Opens a voice resource for every voice channel with the codec; all are closed again.
BOOLEAN blTrialVoice(TBoard* lpBoard, ULONG dwCodec) {
  TTspControl* lpTsp = &lpBoard->Tsp;
  const ULONG dwCount = lpBoard->dwVoiceResourceCount < TSP_CHANNELS ? lpBoard->dwVoiceResourceCount : TSP_CHANNELS;
  BOOLEAN blServed = TRUE;
  LONG lSum;
  for (ULONG i = 0; i < dwCount && blServed; ++i) {
    // Lines[i] is read only after i is known to be within the array. Voice channels can outnumber
    // the lines, and those beyond them count as not ISDNM.
    const BOOLEAN blIsdnm = i < QUILLMX_MAX_LINES && lpBoard->Lines[i].bKind == LINE_KIND_ISDNM && i < lpBoard->dwMaxLines;
    // An ISDNM line asks for a coder only; the others need coder and decoder of the same codec.
    blServed = OpenVoiceTspResourse(lpTsp, i, dwCodec, blIsdnm ? 0 : dwCodec, &lSum) != nullptr;
  }
  // Closes every channel tried, including ones that got nothing, so the load is back where it was
  // before the next trial.
  for (ULONG i = 0; i < dwCount; ++i) {
    CloseVoiceTspResourse(lpTsp, i, &lSum);
  }
  return blServed;
}

void LogBoardCounts(const TBoard* lpBoard) {
  const TTspControl& Tsp = lpBoard->Tsp;
  LONG lIcos = 0;
  for (ULONG k = 0; k < dwTmsCount(&Tsp); ++k) {
    const ULONG dwDsp = dwGetTmsIndexOfPosition(&Tsp, k);
    const LONG lWeight = Tsp.swIcosWeight[dwDsp][0];
    // How many resources with just property bit 0 fit into what the constant weight leaves: 900
    // left at a weight of 100 gives 9, and 16 slots then count as 9. A weight of 0 or less counts
    // as none, which also avoids dividing by zero. The figure is only logged.
    const LONG lByWeight = lWeight > 0 ? (static_cast<LONG>(TMS_LOAD_BUDGET) - Tsp.swConstSystemWeight[dwDsp]) / lWeight : 0;
    lIcos += Tsp.lIcosSlotCount[dwDsp] < lByWeight ? Tsp.lIcosSlotCount[dwDsp] : lByWeight;
  }
  LogPrintf("DEBUG> All   = %d", lpBoard->dwMaxLines);
  LogPrintf("DEBUG> FXS   = %d", lpBoard->dwFxsLines);
  LogPrintf("DEBUG> FXO   = %d", lpBoard->dwFxoLines);
  LogPrintf("DEBUG> E1    = %d", lpBoard->dwE1ChannelCount);
  LogPrintf("DEBUG> ISDNM = %d", lpBoard->dwIsdnmLines);
  LogPrintf("DEBUG> ICOS  = %d", lIcos);
  LogPrintf("DEBUG> Voice = %d", lpBoard->dwVoiceResourceCount);
}

BOOLEAN blImageHasWeights(const UCHAR* lpbImage, ULONG dwImageSize) {
  // The image must reach past the flag before the flag can be read.
  if (dwImageSize < LOAD_IMAGE_WEIGHTS_FLAG_OFFSET + sizeof(USHORT)) {
    return FALSE;
  }
  const USHORT wFlag = wReadHalf(lpbImage + LOAD_IMAGE_WEIGHTS_FLAG_OFFSET);
  return wFlag >= kWeightFlagFirst && wFlag <= kWeightFlagLast;
}

}  // namespace

BOOLEAN dwCheckImageWeights(const UCHAR* lpbImage, ULONG dwImageSize) {
  if (blImageHasWeights(lpbImage, dwImageSize)) {
    LogPrintf("WEIGHT> Weights found in loader. Init weights from him. Offset=%d", LOAD_IMAGE_WEIGHTS_OFFSET);
    return TRUE;
  }
  LogPrintf("WEIGHT> Weights NOT FOUND in loader. Init weights from board receipts.");
  return FALSE;
}

NTSTATUS dwGetTspVersionFromLoader(const UCHAR* lpbImage, ULONG dwImageSize, PULONG lpdwVersion) {
  *lpdwVersion = 0;
  // A result equal to the image size means the label was not found. The version is already 0 by
  // then, and stays 0 on every failure.
  const ULONG dwLabel = dwFindBuildLabel(lpbImage, dwImageSize);
  if (dwLabel == dwImageSize) {
    LogPrintf("ERROR> (dwGetTspVersionFromLoader). Invalid load image for device. Not found text label 'BUILD '.");
    return STATUS_INVALID_PARAMETER;
  }
  ULONG adwFields[kVersionFields] = {};
  ULONG dwAt = dwLabel + kBuildLabelLength;
  for (ULONG dwField = 0; dwField < kVersionFields; ++dwField) {
    ULONG dwLength = 0;
    while (dwAt < dwImageSize && lpbImage[dwAt] != '.' && lpbImage[dwAt] != '\n') {
      // The count is raised before the test, so 31 characters are accepted and the 32nd fails the
      // call.
      if (++dwLength >= kVersionFieldMax) {
        LogPrintf("ERROR> (dwGetTspVersionFromLoader). Invalid load image for device. Version digit string is too long.");
        return STATUS_INVALID_PARAMETER;
      }
      adwFields[dwField] = adwFields[dwField] * 10 + static_cast<ULONG>(lpbImage[dwAt] - '0');
      ++dwAt;
    }
    ++dwAt;
  }
  *lpdwVersion = adwFields[1];
  LogPrintf("DEBUG> TspVersion from image header is %d", *lpdwVersion);
  return STATUS_SUCCESS;
}

NTSTATUS dwLoadWeightsFromImage(TBoard* lpBoard, const UCHAR* lpbImage, ULONG dwImageSize) {
  if (!blImageHasWeights(lpbImage, dwImageSize)) {
    return STATUS_NOT_SUPPORTED;
  }
  const ULONG dwEnd = dwImageSize < LOAD_IMAGE_HEADER_CRC_SPAN ? dwImageSize : LOAD_IMAGE_HEADER_CRC_SPAN;
  ULONG dwAt = LOAD_IMAGE_WEIGHTS_OFFSET;
  while (dwAt + kWeightRecordHead <= dwEnd) {
    // A length of 12 means the 4-byte head and two pairs of code and value. Lengths below 4 end
    // the walk; without that test a length of 0 would repeat the same record forever.
    const ULONG dwLength = wReadHalf(lpbImage + dwAt);
    if (dwLength < kWeightRecordHead || dwAt + dwLength > dwEnd) {
      break;  // the end record, or a record that would run past the table
    }
    const ULONG dwTargets = dwRecordTargets(lpBoard, wReadHalf(lpbImage + dwAt + 2));
    // Stops before an incomplete pair, so up to 3 odd bytes at the end of a record are passed
    // over.
    for (ULONG dwPair = dwAt + kWeightRecordHead; dwPair + 4 <= dwAt + dwLength; dwPair += 4) {
      for (ULONG dwDsp = 0; dwDsp < TMS_MAX_COUNT; ++dwDsp) {
        if ((dwTargets & (1u << dwDsp)) != 0) {
          // The status is not looked at: an entry with an unknown class is skipped and the rest of
          // the record still applies.
          dwSetWeightMap(lpBoard, dwDsp, wReadHalf(lpbImage + dwPair), wReadHalf(lpbImage + dwPair + 2));
        }
      }
    }
    dwAt += dwLength;
  }
  return STATUS_SUCCESS;
}

void LogAllTmsWeights(const TBoard* lpBoard) {
  for (ULONG k = 0; k < dwTmsCount(&lpBoard->Tsp); ++k) {
    LogTmsWeights(lpBoard, k, dwGetTmsIndexOfPosition(&lpBoard->Tsp, k));
  }
}

NTSTATUS dwSetWeightMap(TBoard* lpBoard, ULONG dwDsp, ULONG dwCode, ULONG dwValue) {
  const ULONG dwClass = (dwCode >> 8) & 0xFF;
  const ULONG dwIndex = dwCode & 0xFF;
  if (dwClass < kClassConst || dwClass > kClassSummServer || dwDsp >= TMS_MAX_COUNT) {
    return STATUS_NOT_SUPPORTED;
  }
  TTspControl* lpTsp = &lpBoard->Tsp;
  switch (dwClass) {
    case kClassConst:
      if (dwIndex == kConstSet) {
        lpTsp->swConstSystemWeight[dwDsp] = swSaturatedWeight(dwValue);
      } else if (dwIndex == kConstAddPerAttic && lpTsp->dwTmsCount > 0) {
        AddWeight(&lpTsp->swConstSystemWeight[dwDsp], static_cast<ULONG64>(dwTmsCount(lpTsp) - 1) * dwValue);
        LogPrintf("DEBUG>'dwSetWeightMap'. Attic AddConst=%d for Main TMS", dwValue);
      }
      break;
    case kClassIcos:
      SetCountOrWeight(&lpTsp->lIcosSlotCount[dwDsp], lpTsp->swIcosWeight[dwDsp], TSP_ICOS_PROPERTIES, dwIndex, dwValue);
      break;
    case kClassCoder:
      SetCountOrWeight(&lpTsp->lCoderCount[dwDsp], lpTsp->swCoderWeight[dwDsp] + 1, TSP_CODECS - 1, dwIndex, dwValue);
      break;
    case kClassDecoder:
      SetCountOrWeight(&lpTsp->lDecoderCount[dwDsp], lpTsp->swDecoderWeight[dwDsp] + 1, TSP_CODECS - 1, dwIndex,
                       dwValue);
      break;
    case kClassConfServer:
      SetCountOrWeight(&lpTsp->lConfServerCount[dwDsp], &lpTsp->swConfServerWeight[dwDsp], 1, dwIndex != 0 ? 1 : 0,
                       dwValue);
      if (dwIndex == 0) {
        lpBoard->dwReceiptWord[0] = dwValue;
      }
      break;
    default:
      SetCountOrWeight(&lpTsp->lSummServerCount[dwDsp], &lpTsp->swSummServerWeight[dwDsp], 1, dwIndex != 0 ? 1 : 0,
                       dwValue);
      if (dwIndex == 0) {
        lpBoard->dwReceiptWord[1] = dwValue;
      }
      break;
  }
  return STATUS_SUCCESS;
}

// Tries the richest set first and stops at the first that fits. ICOS and voice are tried one after
// the other, each closing its resources before the next begins. The status is success even if
// nothing fits, so callers have to look at dwResourceMode.
NTSTATUS dwCalculateBoardResource(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  LogBoardCounts(lpBoard);
  // A board with ISDNM lines skips both ICOS trials and is judged by its voice channels alone.
  const BOOLEAN blIcosChecked = lpBoard->dwIsdnmLines == 0;
  ULONG dwMode = RESOURCE_MODE_UNDEFINED;
  if (!blIcosChecked || blTrialIcos(lpBoard, TRUE)) {
    if (blTrialVoice(lpBoard, 8)) {
      dwMode = RESOURCE_MODE_ECX;
      LogPrintf("DEBUG> Board resource = ECX");
    } else if (blTrialVoice(lpBoard, 5)) {
      dwMode = RESOURCE_MODE_EC;
      LogPrintf("DEBUG> Board resource = EC");
    } else if (blTrialVoice(lpBoard, 2)) {
      dwMode = RESOURCE_MODE_E;
      LogPrintf("DEBUG> Board resource = E");
    }
  }
  // Voice trials do not depend on echo, so codecs 5 and 2 can succeed here only if the ICOS trial
  // with echo failed and they were not tried before.
  if (dwMode == RESOURCE_MODE_UNDEFINED && (!blIcosChecked || blTrialIcos(lpBoard, FALSE))) {
    if (blTrialVoice(lpBoard, 5)) {
      dwMode = RESOURCE_MODE_C;
      LogPrintf("DEBUG> Board resource = C");
    } else {
      LogPrintf("DEBUG> 'dwCalculateBoardResource'. Check I.");
      if (blTrialVoice(lpBoard, 2)) {
        dwMode = RESOURCE_MODE_I;
        LogPrintf("DEBUG> Board resource = I");
      }
    }
  }
  if (dwMode == RESOURCE_MODE_UNDEFINED) {
    LogPrintf("DEBUG> No ALL resources may be supported");
  }
  lpBoard->dwResourceMode = dwMode;
  return STATUS_SUCCESS;
}
