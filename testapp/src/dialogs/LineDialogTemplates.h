// The templates of the line and group setting dialogs, each defined beside its
// dialog's class and registered together.
#pragma once

#include <gantrel.h>

extern const SWDialogTemplate g_AccuParamsTemplate;
extern const SWDialogTemplate g_VVParamsTemplate;
extern const SWDialogTemplate g_PhoneParamsTemplate;
extern const SWDialogTemplate g_AonParamsTemplate;
extern const SWDialogTemplate g_ChannelParamsTemplate;
extern const SWDialogTemplate g_FxsHardTemplate;
extern const SWDialogTemplate g_FxoHardTemplate;
extern const SWDialogTemplate g_GroupFxoParamsTemplate;
extern const SWDialogTemplate g_GroupFxomParamsTemplate;
extern const SWDialogTemplate g_GroupParamsTemplate;
extern const SWDialogTemplate g_H100ParamsTemplate;
extern const SWDialogTemplate g_RecordParamsTemplate;
extern const SWDialogTemplate g_AgcParamsTemplate;
extern const SWDialogTemplate g_GroupRecordTemplate;
extern const SWDialogTemplate g_PlayParamsTemplate;
extern const SWDialogTemplate g_GroupPlayTemplate;
extern const SWDialogTemplate g_PlayFileInfoTemplate;
