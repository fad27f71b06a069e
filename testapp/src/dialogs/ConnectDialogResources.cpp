// Registers the templates of the connect, tone generator, conference and
// switching dialogs.
#include <CTConnectDialogs.h>

#include <mutex>

#include "ConnectDialogTemplates.h"

void RegisterConnectDialogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    const SWDialogTemplate* apTemplates[] = {
        &g_ConnectTemplate, &g_SimplexTemplate, &g_ConferenceTemplate, &g_GroupConferenceTemplate,
        &g_PbxToneTemplate, &g_GroupGeneratorTemplate, &g_GroupConnectTemplate,
    };
    for (const SWDialogTemplate* pTemplate : apTemplates) SWRegisterDialog(*pTemplate);
  });
}
