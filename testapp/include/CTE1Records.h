// The records a trunk's stored settings are sent in.
#pragma once

#include <KorvetCfg.h>
#include <quill/e1_records.h>

TE1Properties E1PropertiesOf(DWORD dwAttic, DWORD dwE1Line, const TE1LineCfg& line);
TEdss1Params Edss1ParamsOf(DWORD dwAttic, DWORD dwE1Line, const TE1LineCfg& line);
TSs7Params Ss7ParamsOf(DWORD dwAttic, DWORD dwE1Line, const TE1LineCfg& line);
