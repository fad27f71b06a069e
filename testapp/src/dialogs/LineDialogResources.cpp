// Registers the templates of the line and group setting dialogs.
#include <CTLineSetupDialog.h>

#include <mutex>

#include "LineDialogTemplates.h"

void RegisterLineDialogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    const SWDialogTemplate* apTemplates[] = {
        &g_AccuParamsTemplate,    &g_VVParamsTemplate,       &g_PhoneParamsTemplate, &g_AonParamsTemplate,
        &g_ChannelParamsTemplate, &g_FxsHardTemplate,        &g_FxoHardTemplate,     &g_GroupFxoParamsTemplate,
        &g_GroupFxomParamsTemplate, &g_GroupParamsTemplate, &g_H100ParamsTemplate,
        &g_RecordParamsTemplate,    &g_AgcParamsTemplate,      &g_GroupRecordTemplate,
        &g_PlayParamsTemplate,      &g_GroupPlayTemplate,      &g_PlayFileInfoTemplate,
    };
    for (const SWDialogTemplate* pTemplate : apTemplates) SWRegisterDialog(*pTemplate);
  });
}
