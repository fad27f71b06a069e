// The templates of the connect, tone generator, conference and switching
// dialogs, each defined beside its dialog's class and registered together.
#pragma once

#include <gantrel.h>

extern const SWDialogTemplate g_ConnectTemplate;
extern const SWDialogTemplate g_SimplexTemplate;
extern const SWDialogTemplate g_ConferenceTemplate;
extern const SWDialogTemplate g_GroupConferenceTemplate;
extern const SWDialogTemplate g_PbxToneTemplate;
extern const SWDialogTemplate g_GroupGeneratorTemplate;
extern const SWDialogTemplate g_GroupConnectTemplate;
