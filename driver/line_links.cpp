#include "line_links.h"

#include "command_queue.h"

namespace {

constexpr ULONG kLinkCommand = 0xCA000003;
constexpr ULONG kEndpointVoice = 0x8000;
constexpr ULONG kEndpointNone = 0xF0000;

NTSTATUS dwSendLinkCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwSource, ULONG dwDestination) {
  const ULONG adwWords[4] = {kLinkCommand, 0, dwSource, dwDestination};
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, adwWords, 4);
}

BOOLEAN blHasVoiceResource(const TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  return lpMainExt->Boards[dwSlot].Lines[dwLine].dwVoiceResource < QUILLMX_VOICE_RESOURCES;
}

}  // namespace

void ReleaseLineLinks(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
}

NTSTATUS dwLinkIntToVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blOn) {
  if (!blHasVoiceResource(lpMainExt, dwSlot, dwLine)) {
    return STATUS_SUCCESS;
  }
  return dwSendLinkCommand(lpMainExt, dwSlot, dwLine, blOn ? dwLine : kEndpointNone, dwLine | kEndpointVoice);
}

NTSTATUS dwLinkVoiceResourceToLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blOn) {
  if (!blHasVoiceResource(lpMainExt, dwSlot, dwLine)) {
    return STATUS_SUCCESS;
  }
  return dwSendLinkCommand(lpMainExt, dwSlot, dwLine, blOn ? dwLine | kEndpointVoice : kEndpointNone, dwLine);
}
