#include "tsp_resources.h"

#include "board_checks.h"
#include "board_locks.h"
#include "monitor_log.h"
#include "text_format.h"

namespace {

constexpr ULONG kOldMainTms = TMS_MAX_COUNT - 1;
constexpr ULONG kMaxIcosMask = 256;
// Codes of lpGetTspWeightEntry. They are a numbering of their own, different from the class and
// index codes of dwSetWeightMap.
constexpr ULONG kCodeConst = 0;
constexpr ULONG kCodeDecoderFlag = 0x80;
constexpr ULONG kCodeIcosFirst = 64;
constexpr ULONG kCodeConfServer = 96;
constexpr ULONG kCodeSummServer = 112;

ULONG dwTmsCount(const TTspControl* lpTsp) {
  return lpTsp->dwTmsCount < TMS_MAX_COUNT ? lpTsp->dwTmsCount : TMS_MAX_COUNT;
}

BOOLEAN blHasRoom(const TTspControl* lpTsp, ULONG dwDsp, LONG lWeight) {
  // The constant weight counts as used. The sum has to stay below the budget, so a load that would
  // reach it exactly is refused. With dwNoCheck set, any weight fits.
  return lpTsp->dwNoCheck != 0 ||
         lpTsp->swConstSystemWeight[dwDsp] + lpTsp->lLoad[dwDsp] + lWeight < static_cast<LONG>(TMS_LOAD_BUDGET);
}

void Charge(TTspControl* lpTsp, ULONG dwDsp, LONG lWeight) {
  if (lpTsp->dwNoCheck != 0) {
    // Without checks the load is no longer a sum, just a fixed 1, and blDischarge leaves it as it
    // is.
    lpTsp->lLoad[dwDsp] = 1;
  } else {
    lpTsp->lLoad[dwDsp] += lWeight;
  }
}

// Takes the weight back; FALSE when the load would go negative (the load is left at 0).
BOOLEAN blDischarge(TTspControl* lpTsp, ULONG dwDsp, LONG lWeight) {
  if (lpTsp->dwNoCheck != 0) {
    return TRUE;
  }
  lpTsp->lLoad[dwDsp] -= lWeight;
  if (lpTsp->lLoad[dwDsp] < 0) {
    // Clamped so that one mismatch does not leave the DSP with more room than it has. The callers
    // still finish the close.
    lpTsp->lLoad[dwDsp] = 0;
    return FALSE;
  }
  return TRUE;
}

// The figure the open and close functions report through lpSum.
LONG lSumOf(const TTspControl* lpTsp, ULONG dwDsp) { return lpTsp->swConstSystemWeight[dwDsp] + lpTsp->lLoad[dwDsp]; }

// The DSPs in trial order: index k of dwTmsCount.
ULONG dwTmsAt(const TTspControl* lpTsp, ULONG k) { return dwGetTmsIndexOfPosition(lpTsp, k); }

// The sum of the ICOS weights of the mask's bits; -1 when a bit has no weight on the DSP.
LONG lIcosWeight(const TTspControl* lpTsp, ULONG dwDsp, ULONG dwMask) {
  // Mask 5 adds the weights of bits 0 and 2. A mask of 0 gives 0, which is a valid weight, so a
  // property the DSP does not offer needs the separate result -1.
  LONG lSum = 0;
  for (ULONG dwBit = 0; dwBit < TSP_ICOS_PROPERTIES; ++dwBit) {
    if ((dwMask & (1u << dwBit)) == 0) {
      continue;
    }
    if (lpTsp->swIcosWeight[dwDsp][dwBit] == 0) {
      return -1;
    }
    lSum += lpTsp->swIcosWeight[dwDsp][dwBit];
  }
  return lSum;
}

// A free slot below the limit in the table; TSP_SLOTS when none.
ULONG dwFreeSlot(TTspResourse* const* lppSlots, LONG lLimit) {
  // A negative limit becomes 0 and a large one TSP_SLOTS, so the search stays in the table and a
  // returned TSP_SLOTS cannot be mistaken for a slot.
  const ULONG dwLimit = lLimit < 0 ? 0 : (static_cast<ULONG>(lLimit) < TSP_SLOTS ? static_cast<ULONG>(lLimit) : TSP_SLOTS);
  for (ULONG i = 0; i < dwLimit; ++i) {
    if (lppSlots[i] == nullptr) {
      return i;
    }
  }
  return TSP_SLOTS;
}

LONG lVoiceWeight(const TTspControl* lpTsp, ULONG dwDsp, ULONG dwCoder, ULONG dwDecoder) {
  // Codec 0 means that direction is not used and adds nothing.
  return (dwCoder != 0 ? lpTsp->swCoderWeight[dwDsp][dwCoder] : 0) +
         (dwDecoder != 0 ? lpTsp->swDecoderWeight[dwDsp][dwDecoder] : 0);
}

BOOLEAN blVoiceQualifies(const TTspControl* lpTsp, ULONG dwDsp, ULONG dwCoder, ULONG dwDecoder) {
  // When a coder is asked for, its weight alone tells whether the DSP qualifies; the decoder's is
  // looked at only without a coder. The room is tested with both weights together.
  const BOOLEAN blWeighted = dwCoder != 0 ? lpTsp->swCoderWeight[dwDsp][dwCoder] != 0
                                          : lpTsp->swDecoderWeight[dwDsp][dwDecoder] != 0;
  return blWeighted && blHasRoom(lpTsp, dwDsp, lVoiceWeight(lpTsp, dwDsp, dwCoder, dwDecoder));
}

LONG lMin(LONG a, LONG b) { return a < b ? a : b; }

LONG lConferenceMembers(const TTspControl* lpTsp, ULONG dwCount) {
  LONG lMembers = 0;
  for (ULONG i = 0; i < dwCount && i < TSP_CONFERENCES; ++i) {
    // Open but empty conferences hold 0 and add nothing.
    if (lpTsp->swConfMembers[i] > 0) {
      lMembers += lpTsp->swConfMembers[i];
    }
  }
  return lMembers;
}

}  // namespace

void InitTspControl(TTspControl* lpTsp) {
  // Version and count are carried over the clearing, so the caller sets them beforehand. All
  // weights, limits and loads are lost, so those are set afterwards.
  const ULONG dwVersion = lpTsp->dwTspVersion;
  const ULONG dwCount = lpTsp->dwTmsCount;
  RtlZeroMemory(lpTsp, sizeof(*lpTsp));
  lpTsp->dwTspVersion = dwVersion;
  lpTsp->dwTmsCount = dwCount;
  for (SHORT& swMembers : lpTsp->swConfMembers) {
    // Needs a value of its own, because the 0 left by the clearing would mean open with no
    // members.
    swMembers = TSP_CONFERENCE_CLOSED;
  }
  for (ULONG i = 0; i < TSP_RESOURSES_AMOUNT; ++i) {
    TTspResourse& Resourse = lpTsp->Resourses[i];
    Resourse.num = static_cast<USHORT>(i);
    // Links the descriptors into a ring: the last one's next is number 0, and number 0's prev is
    // the last one.
    Resourse.next = &lpTsp->Resourses[(i + 1) % TSP_RESOURSES_AMOUNT];
    Resourse.prev = &lpTsp->Resourses[(i + TSP_RESOURSES_AMOUNT - 1) % TSP_RESOURSES_AMOUNT];
  }
  lpTsp->lpFree = &lpTsp->Resourses[0];
}

ULONG dwGetMainTmsIndex(const TTspControl* lpTsp) {
  const ULONG dwCount = dwTmsCount(lpTsp);
  // The test for a count of 0 keeps the subtraction from wrapping to a huge index.
  return lpTsp->dwTspVersion == 0 || dwCount == 0 ? kOldMainTms : dwCount - 1;
}

ULONG dwGetTmsIndexOfPosition(const TTspControl* lpTsp, ULONG dwPosition) {
  // All positions but the last are their own index, and the last is the main DSP. Three DSPs give
  // 0, 1, 2, or 0, 1 and TMS_MAX_COUNT - 1 on version 0. Loops over positions therefore reach the
  // main DSP last.
  return dwPosition + 1 == dwTmsCount(lpTsp) ? dwGetMainTmsIndex(lpTsp) : dwPosition;
}

TTspResourse* _OpenTspResourse(TTspControl* lpTsp) {
  TTspResourse* lpTaken = lpTsp->lpFree;
  // Both neighbours must point back at the descriptor before anything is unlinked. A damaged ring
  // looks to the caller like one with no free descriptor.
  if (lpTaken == nullptr || lpTaken->next == nullptr || lpTaken->prev == nullptr || lpTaken->next->prev != lpTaken ||
      lpTaken->prev->next != lpTaken) {
    return nullptr;
  }
  // A descriptor linked to itself is the last free one, and taking it empties the list.
  if (lpTaken->next == lpTaken) {
    lpTsp->lpFree = nullptr;
  } else {
    lpTaken->prev->next = lpTaken->next;
    lpTaken->next->prev = lpTaken->prev;
    lpTsp->lpFree = lpTaken->next;
  }
  // Null links mark the descriptor as taken; the test above would refuse it if it turned up as the
  // head.
  lpTaken->next = nullptr;
  lpTaken->prev = nullptr;
  return lpTaken;
}

BOOLEAN _CloseTspResourse(TTspControl* lpTsp, TTspResourse* lpResourse) {
  if (lpResourse->num >= TSP_RESOURSES_AMOUNT) {
    LogPrintf("ERROR> '_CloseTspResourse'. '_TspResourseHandler->num>= TSP_RESOURSES_AMOUNT'");
    return FALSE;
  }
  // The number ties the descriptor to its place in the array, so it is saved across the clearing
  // that wipes everything else.
  const USHORT wNum = lpResourse->num;
  TTspResourse* lpFree = lpTsp->lpFree;
  RtlZeroMemory(lpResourse, sizeof(*lpResourse));
  lpResourse->num = wNum;
  if (lpFree == nullptr) {
    // Every descriptor was taken: this one is the whole list again.
    lpResourse->next = lpResourse;
    lpResourse->prev = lpResourse;
    lpTsp->lpFree = lpResourse;
    return TRUE;
  }
  // The head's links are tested before they are changed. On failure the descriptor is already
  // cleared and stays outside the list, which itself is left untouched.
  if (lpFree->next == nullptr || lpFree != lpFree->next->prev) {
    LogPrintf("ERROR> '_CloseTspResourse'. 'lpLocalFreeTspResourse!=(lpLocalFreeTspResourse->next)->prev'");
    return FALSE;
  }
  if (lpFree->prev == nullptr || lpFree != lpFree->prev->next) {
    LogPrintf("ERROR> '_CloseTspResourse'. 'lpLocalFreeTspResourse!=(lpLocalFreeTspResourse->prev)->next'");
    return FALSE;
  }
  // Put in front of the old head and made the new head, so the descriptor freed last is the next
  // one handed out.
  lpResourse->next = lpFree;
  lpResourse->prev = lpFree->prev;
  lpFree->prev->next = lpResourse;
  lpFree->prev = lpResourse;
  lpTsp->lpFree = lpResourse;
  return TRUE;
}

TTspResourse* OpenIntfsTspResourse(TTspControl* lpTsp, ULONG dwChannel, ULONG dwMask, PLONG lpSum) {
  *lpSum = 0;
  if (dwChannel >= TSP_CHANNELS) {
    LogPrintf("_OpenIntfsTspResourse> ERROR in OpenIntfsTspResourse(): Uncorrect _intfs_chn");
    return nullptr;
  }
  if (dwMask >= kMaxIcosMask) {
    LogPrintf("_OpenIntfsTspResourse> ERROR in OpenIntfsTspResourse(): Uncorrect _property");
    return nullptr;
  }
  // Read only after the channel number has been checked. A channel holds one ICOS resource at a
  // time and has to close it before it asks for another mask.
  if (lpTsp->IntfsChnPvtProperties[dwChannel] != nullptr) {
    LogPrintf("_OpenIntfsTspResourse> ERROR in OpenIntfsTspResourse(): Intfs resourse not free");
    return nullptr;
  }
  // Taken before the search, so the loop has something to fill in. It goes back to the list if no
  // DSP can serve the mask.
  TTspResourse* lpResourse = _OpenTspResourse(lpTsp);
  if (lpResourse == nullptr) {
    return nullptr;
  }
  // The first DSP that passes all three tests wins, with no attempt to balance the load. As the
  // main DSP comes last, it is used only when the others cannot serve.
  for (ULONG k = 0; k < dwTmsCount(lpTsp); ++k) {
    const ULONG dwDsp = dwTmsAt(lpTsp, k);
    const ULONG dwSlot = dwFreeSlot(lpTsp->IcosSlots[dwDsp], lpTsp->lIcosSlotCount[dwDsp]);
    const LONG lWeight = lIcosWeight(lpTsp, dwDsp, dwMask);
    if (dwSlot == TSP_SLOTS || lWeight < 0 || !blHasRoom(lpTsp, dwDsp, lWeight)) {
      continue;
    }
    // Nothing has been changed up to here, so a DSP that was passed over needs no undoing.
    Charge(lpTsp, dwDsp, lWeight);
    lpResourse->channel = static_cast<USHORT>(dwChannel);
    lpResourse->dwProperty = dwMask;
    lpResourse->mez_num = static_cast<BYTE>(dwDsp);
    lpResourse->slot = static_cast<USHORT>(dwSlot);
    // The two tables point to the same descriptor: this one marks the slot as used, the next finds
    // the resource by channel.
    lpTsp->IcosSlots[dwDsp][dwSlot] = lpResourse;
    lpTsp->IntfsChnPvtProperties[dwChannel] = lpResourse;
    *lpSum = lSumOf(lpTsp, dwDsp);
    return lpResourse;
  }
  _CloseTspResourse(lpTsp, lpResourse);
  return nullptr;
}

void CloseIntfsTspResourse(TTspControl* lpTsp, ULONG dwChannel, PLONG lpSum) {
  *lpSum = 0;
  if (dwChannel >= TSP_CHANNELS) {
    LogPrintf("TspControl> ERROR in CloseIntfsTspResourse(): Uncorrect _intfs_chn");
    return;
  }
  TTspResourse* lpResourse = lpTsp->IntfsChnPvtProperties[dwChannel];
  // Closing a channel that has none is no error. It leaves lpSum at 0, which LogChange takes as
  // nothing to log.
  if (lpResourse == nullptr) {
    return;
  }
  const ULONG dwDsp = lpResourse->mez_num;
  // Both numbers index tables below. If either is out of range, the close stops here and the
  // resource stays entered.
  if (dwDsp >= TMS_MAX_COUNT) {
    LogPrintf("TspControl> Not correct 'mez_num' in IntfsChnPvtProperties['_intfs_chn'] <- CloseIntfsTspResourse(). "
              "mez_num=%d, _intfs_chn=%d",
              dwDsp, dwChannel);
    return;
  }
  if (lpResourse->slot >= TSP_SLOTS) {
    LogPrintf("TspControl> Not correct 'slot' in IntfsChnPvtProperties['_intfs_chn'] <- CloseIntfsTspResourse(). "
              "slot=%d, _intfs_chn=%d",
              lpResourse->slot, dwChannel);
    return;
  }
  // The weight is worked out again from the mask and the current table, not remembered from the
  // open. Weights must therefore not change while resources are open, or the load will not come
  // back to its old value.
  const LONG lWeight = lIcosWeight(lpTsp, dwDsp, lpResourse->dwProperty);
  // A mismatch is logged only; the slot and the channel are freed all the same.
  if (!blDischarge(lpTsp, dwDsp, lWeight < 0 ? 0 : lWeight)) {
    LogPrintf("TspControl> ERROR in CloseIntfsTspResourse(): Not correct output weight");
  }
  lpTsp->IcosSlots[dwDsp][lpResourse->slot] = nullptr;
  lpTsp->IntfsChnPvtProperties[dwChannel] = nullptr;
  // Comes last because it clears the descriptor, and the slot number is still needed above.
  _CloseTspResourse(lpTsp, lpResourse);
  *lpSum = lSumOf(lpTsp, dwDsp);
}

TTspResourse* OpenVoiceTspResourse(TTspControl* lpTsp, ULONG dwChannel, ULONG dwCoder, ULONG dwDecoder,
                                   PLONG lpSum) {
  *lpSum = 0;
  // The tests run in this order so that the channel table is read only with a valid index. The
  // first that fails supplies the message.
  PCSTR lpszError = nullptr;
  if (dwChannel >= TSP_CHANNELS) {
    lpszError = "TspControl> ERROR in OpenVoiceTspResourse(): Uncorrect _voice_chn";
  } else if (dwCoder >= TSP_CODECS) {
    lpszError = "TspControl> ERROR in OpenVoiceTspResourse(): Uncorrect _wr_compr";
  } else if (dwDecoder >= TSP_CODECS) {
    lpszError = "TspControl> ERROR in OpenVoiceTspResourse(): Uncorrect _pl_compr";
  } else if (dwCoder == 0 && dwDecoder == 0) {
    lpszError = "TspControl> ERROR in OpenVoiceTspResourse(): zero both Coder and Decoder";
  } else if (lpTsp->VoiceChnPvtProperties[dwChannel] != nullptr) {
    lpszError = "TspControl> ERROR in OpenVoiceTspResourse(): Voice resourse not free";
  }
  if (lpszError != nullptr) {
    LogPrintf(lpszError);
    return nullptr;
  }
  TTspResourse* lpResourse = _OpenTspResourse(lpTsp);
  // Without a descriptor the loop does not run, and the call ends in the same log line as when no
  // DSP fits.
  for (ULONG k = 0; lpResourse != nullptr && k < dwTmsCount(lpTsp); ++k) {
    const ULONG dwDsp = dwTmsAt(lpTsp, k);
    // A voice resource counts against coders and decoders alike, even if it uses one direction.
    // With 6 coders and 4 decoders, 4 slots can be used.
    const LONG lLimit = lMin(lpTsp->lCoderCount[dwDsp], lpTsp->lDecoderCount[dwDsp]);
    const ULONG dwSlot = dwFreeSlot(lpTsp->VoiceSlots[dwDsp], lLimit);
    if (dwSlot == TSP_SLOTS || !blVoiceQualifies(lpTsp, dwDsp, dwCoder, dwDecoder)) {
      continue;
    }
    Charge(lpTsp, dwDsp, lVoiceWeight(lpTsp, dwDsp, dwCoder, dwDecoder));
    lpResourse->channel = static_cast<USHORT>(dwChannel);
    // Both codecs are kept in the descriptor because the close computes the weight to give back
    // from them.
    lpResourse->_wr_compr = static_cast<BYTE>(dwCoder);
    lpResourse->_pl_compr = static_cast<BYTE>(dwDecoder);
    lpResourse->mez_num = static_cast<BYTE>(dwDsp);
    lpResourse->slot = static_cast<USHORT>(dwSlot);
    lpTsp->VoiceSlots[dwDsp][dwSlot] = lpResourse;
    lpTsp->VoiceChnPvtProperties[dwChannel] = lpResourse;
    *lpSum = lSumOf(lpTsp, dwDsp);
    return lpResourse;
  }
  if (lpResourse != nullptr) {
    _CloseTspResourse(lpTsp, lpResourse);
  }
  LogPrintf("No free VOICE resourses for '_wr_compr=%d, _pl_compr=%d'", dwCoder, dwDecoder);
  return nullptr;
}

void CloseVoiceTspResourse(TTspControl* lpTsp, ULONG dwChannel, PLONG lpSum) {
  *lpSum = 0;
  if (dwChannel >= TSP_CHANNELS) {
    LogPrintf("_CloseVoiceTspResourse> ERROR in CloseVoiceTspResourse(): Uncorrect _voice_chn");
    return;
  }
  TTspResourse* lpResourse = lpTsp->VoiceChnPvtProperties[dwChannel];
  if (lpResourse == nullptr) {
    return;
  }
  const ULONG dwDsp = lpResourse->mez_num;
  // Tested before either value is used as an index; the resource stays entered if one is out of
  // range.
  if (dwDsp >= TMS_MAX_COUNT || lpResourse->slot >= TSP_SLOTS) {
    LogPrintf("TspControl> Not correct 'mez_num' in VoiceChnPvtProperties['_voice_chn'] <- CloseVoiceTspResourse(). "
              "mez_num=%d, _voice_chn=%d",
              dwDsp, dwChannel);
    return;
  }
  // Uses the codecs stored at open, so it has to come before the descriptor is cleared. The same
  // rule holds as for ICOS: weights stay fixed while resources are open.
  if (!blDischarge(lpTsp, dwDsp, lVoiceWeight(lpTsp, dwDsp, lpResourse->_wr_compr, lpResourse->_pl_compr))) {
    LogPrintf("TspControl> ERROR in CloseVoiceTspResourse(): Not correct output weight");
  }
  lpTsp->VoiceSlots[dwDsp][lpResourse->slot] = nullptr;
  lpTsp->VoiceChnPvtProperties[dwChannel] = nullptr;
  _CloseTspResourse(lpTsp, lpResourse);
  *lpSum = lSumOf(lpTsp, dwDsp);
}

NTSTATUS _OpenNewConferenceTspResourse(TTspControl* lpTsp, ULONG dwConference) {
  if (dwConference >= TSP_CONFERENCES) {
    LogPrintf("TspControl> ERROR in _OpenNewConferenceTspResourse(): Uncorrect _cfr_number");
    return STATUS_DEVICE_NOT_READY;
  }
  if (lpTsp->swConfMembers[dwConference] != TSP_CONFERENCE_CLOSED) {
    LogPrintf("TspControl> ERROR in _OpenNewConferenceTspResourse(): Conference already opened");
    return STATUS_DEVICE_NOT_READY;
  }
  // Conferences run on the main DSP only, with no search for another one that has room.
  const ULONG dwMain = dwGetMainTmsIndex(lpTsp);
  const LONG lWeight = lpTsp->swConfServerWeight[dwMain];
  if (!blHasRoom(lpTsp, dwMain, lWeight)) {
    return STATUS_DEVICE_NOT_READY;
  }
  Charge(lpTsp, dwMain, lWeight);
  // From here 0 means open and empty; the add and remove functions count from it.
  lpTsp->swConfMembers[dwConference] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS _CloseConferenceTspResourse(TTspControl* lpTsp, ULONG dwConference) {
  if (dwConference >= TSP_CONFERENCES || lpTsp->swConfMembers[dwConference] == TSP_CONFERENCE_CLOSED) {
    return STATUS_DEVICE_NOT_READY;
  }
  // Members have to be removed first, as each carries a weight of its own that this close would
  // not give back.
  if (lpTsp->swConfMembers[dwConference] != 0) {
    LogPrintf("TspControl> ERROR in _CloseConferenceTspResourse(): CFR not empty!!!");
    return STATUS_DEVICE_NOT_READY;
  }
  const ULONG dwMain = dwGetMainTmsIndex(lpTsp);
  // The result is not used: the conference closes even if the load had to be clamped at 0.
  blDischarge(lpTsp, dwMain, lpTsp->swConfServerWeight[dwMain]);
  lpTsp->swConfMembers[dwConference] = TSP_CONFERENCE_CLOSED;
  return STATUS_SUCCESS;
}

NTSTATUS _AddChnToConferenceTspResourse(TTspControl* lpTsp, ULONG dwConference) {
  if (dwConference >= TSP_CONFERENCES) {
    LogPrintf("TspControl> ERROR in _AddChnToConferenceTspResourse(): Uncorrect _cfr_number");
    return STATUS_DEVICE_NOT_READY;
  }
  if (lpTsp->swConfMembers[dwConference] == TSP_CONFERENCE_CLOSED) {
    LogPrintf("TspControl> ERROR in _AddChnToConferenceTspResourse(): Conference not opened");
    return STATUS_DEVICE_NOT_READY;
  }
  const ULONG dwMain = dwGetMainTmsIndex(lpTsp);
  const LONG lWeight = lpTsp->swSummServerWeight[dwMain];
  // A negative count is treated as 0 before it becomes unsigned, as it would otherwise turn into a
  // very large number.
  const ULONG dwServers = lpTsp->lConfServerCount[dwMain] > 0 ? static_cast<ULONG>(lpTsp->lConfServerCount[dwMain]) : 0;
  // The limit is shared by the conferences, not set for each. With 8 summing servers and members
  // of 3 and 4 in two counted conferences, 7 is below 8 and one more gets in; the next is refused.
  // The weight has to fit as well.
  if (lConferenceMembers(lpTsp, dwServers) >= lpTsp->lSummServerCount[dwMain] || !blHasRoom(lpTsp, dwMain, lWeight)) {
    return STATUS_DEVICE_NOT_READY;
  }
  Charge(lpTsp, dwMain, lWeight);
  ++lpTsp->swConfMembers[dwConference];
  return STATUS_SUCCESS;
}

NTSTATUS _RemoveChnFromConferenceTspResourse(TTspControl* lpTsp, ULONG dwConference) {
  if (dwConference >= TSP_CONFERENCES) {
    LogPrintf("TspControl> ERROR in _RemoveChnFromConferenceTspResourse(): Uncorrect _cfr_number");
    return STATUS_DEVICE_NOT_READY;
  }
  if (lpTsp->swConfMembers[dwConference] == TSP_CONFERENCE_CLOSED) {
    LogPrintf("TspControl> ERROR in _RemoveChnFromConferenceTspResourse(): Conference not opened");
    return STATUS_DEVICE_NOT_READY;
  }
  const ULONG dwMain = dwGetMainTmsIndex(lpTsp);
  // Counts over all conferences here, while adding counts only as many as there are conference
  // servers.
  if (lConferenceMembers(lpTsp, TSP_CONFERENCES) > lpTsp->lSummServerCount[dwMain]) {
    LogPrintf("TspControl> ERROR in _RemoveChnFromConferenceTspResourse(): Too many channels in all CFRs now");
    return STATUS_DEVICE_NOT_READY;
  }
  // Keeps the count from going below 0, where it would no longer mean an open conference.
  if (lpTsp->swConfMembers[dwConference] == 0) {
    LogPrintf("TspControl> ERROR in _RemoveChnFromConferenceTspResourse(): Not correct channels amount in CFR!!!");
    return STATUS_DEVICE_NOT_READY;
  }
  // A load that went negative is logged, but the member is still taken out.
  if (!blDischarge(lpTsp, dwMain, lpTsp->swSummServerWeight[dwMain])) {
    LogPrintf("TspControl> ERROR in _RemoveChnFromConferenceTspResourse(): Not correct output weight");
  }
  --lpTsp->swConfMembers[dwConference];
  return STATUS_SUCCESS;
}

// Hands out a pointer into the live table, so a write through it changes what later opens and
// closes charge. Null means an unknown code or DSP.
SHORT* lpGetTspWeightEntry(TTspControl* lpTsp, ULONG dwDsp, ULONG dwCode) {
  if (dwDsp >= TMS_MAX_COUNT) {
    return nullptr;
  }
  if (dwCode == kCodeConst) {
    return &lpTsp->swConstSystemWeight[dwDsp];
  }
  // Code 0 was dealt with above, so this covers the coders from 1 up.
  if (dwCode < TSP_CODECS) {
    return &lpTsp->swCoderWeight[dwDsp][dwCode];
  }
  // With the flag 0x80 taken off, the rest is the codec: 0x83 is decoder 3.
  if ((dwCode & ~kCodeDecoderFlag) < TSP_CODECS && (dwCode & kCodeDecoderFlag) != 0) {
    return &lpTsp->swDecoderWeight[dwDsp][dwCode & ~kCodeDecoderFlag];
  }
  if (dwCode >= kCodeIcosFirst && dwCode < kCodeIcosFirst + TSP_ICOS_PROPERTIES) {
    // The offset from 64 is the property's bit number, so code 66 is the weight of mask bit 2.
    return &lpTsp->swIcosWeight[dwDsp][dwCode - kCodeIcosFirst];
  }
  if (dwCode == kCodeConfServer) {
    return &lpTsp->swConfServerWeight[dwDsp];
  }
  return dwCode == kCodeSummServer ? &lpTsp->swSummServerWeight[dwDsp] : nullptr;
}

void LogTspWeights(const TTspControl* lpTsp) {
  CHAR szText[128] = "WEIGHTS> ";
  // The length of the "WEIGHTS> " prefix already in the buffer; it has to change along with that
  // text.
  ULONG dwLength = 9;
  for (ULONG k = 0; k < dwTmsCount(lpTsp); ++k) {
    const ULONG dwDsp = dwTmsAt(lpTsp, k);
    // Each number is written behind the last and bounded by the space that remains. As the
    // formatter stops one short of its size, dwLength stays at 127 or less and the remaining size
    // never reaches 0.
    dwLength += dwFormatText(szText + dwLength, sizeof(szText) - dwLength, "%d ", lSumOf(lpTsp, dwDsp));
  }
  WriteMonitorTextRecord(szText);
}

namespace {

void LogChange(const TTspControl* lpTsp, PCSTR lpszFormat, ULONG dwChannel, LONG lSum) {
  // A sum of 0 marks a call that did nothing. A close that brings a DSP without constant weight
  // down to 0 is not logged either.
  if (lSum == 0) {
    return;
  }
  LogPrintf(lpszFormat, dwChannel);
  LogTspWeights(lpTsp);
}

}  // namespace

TTspResourse* lpTspOpenIcos(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMask) {
  TTspControl* lpTsp = &lpMainExt->Boards[dwSlot].Tsp;
  LONG lSum;
  TTspResourse* lpResourse;
  {
    TBoardSpinGuard Lock(lpMainExt, dwSlot);
    lpResourse = OpenIntfsTspResourse(lpTsp, dwLine, dwMask, &lSum);
  }
  LogChange(lpTsp, "DEBUG> OpenICOS %d", dwLine, lSum);
  return lpResourse;
}

void TspCloseIcos(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TTspControl* lpTsp = &lpMainExt->Boards[dwSlot].Tsp;
  LONG lSum;
  {
    TBoardSpinGuard Lock(lpMainExt, dwSlot);
    CloseIntfsTspResourse(lpTsp, dwLine, &lSum);
  }
  LogChange(lpTsp, "DEBUG> CloseICOS %d", dwLine, lSum);
}

TTspResourse* lpTspOpenVoice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwChannel, ULONG dwCoder, ULONG dwDecoder) {
  TTspControl* lpTsp = &lpMainExt->Boards[dwSlot].Tsp;
  LONG lSum;
  TTspResourse* lpResourse;
  {
    TBoardSpinGuard Lock(lpMainExt, dwSlot);
    lpResourse = OpenVoiceTspResourse(lpTsp, dwChannel, dwCoder, dwDecoder, &lSum);
  }
  LogChange(lpTsp, "DEBUG> OpenVoice %d", dwChannel, lSum);
  return lpResourse;
}

void TspCloseVoice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwChannel) {
  TTspControl* lpTsp = &lpMainExt->Boards[dwSlot].Tsp;
  LONG lSum;
  {
    TBoardSpinGuard Lock(lpMainExt, dwSlot);
    CloseVoiceTspResourse(lpTsp, dwChannel, &lSum);
  }
  LogChange(lpTsp, "DEBUG> CloseVoice %d", dwChannel, lSum);
}

NTSTATUS dwTspOpenConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference) {
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  return _OpenNewConferenceTspResourse(&lpMainExt->Boards[dwSlot].Tsp, dwConference);
}

NTSTATUS dwTspCloseConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference) {
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  return _CloseConferenceTspResourse(&lpMainExt->Boards[dwSlot].Tsp, dwConference);
}

NTSTATUS dwTspAddToConf(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference, ULONG dwChannel) {
  TTspControl* lpTsp = &lpMainExt->Boards[dwSlot].Tsp;
  NTSTATUS dwStatus;
  {
    TBoardSpinGuard Lock(lpMainExt, dwSlot);
    dwStatus = _AddChnToConferenceTspResourse(lpTsp, dwConference);
  }
  LogChange(lpTsp, "DEBUG> AddToConf %d", dwChannel, NT_SUCCESS(dwStatus) ? 1 : 0);
  return dwStatus;
}

NTSTATUS TspExcludeFromConf(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference, ULONG dwChannel) {
  TTspControl* lpTsp = &lpMainExt->Boards[dwSlot].Tsp;
  NTSTATUS dwStatus;
  {
    TBoardSpinGuard Lock(lpMainExt, dwSlot);
    dwStatus = _RemoveChnFromConferenceTspResourse(lpTsp, dwConference);
  }
  LogChange(lpTsp, "DEBUG> ExcludeFromConf %d", dwChannel, NT_SUCCESS(dwStatus) ? 1 : 0);
  return dwStatus;
}
