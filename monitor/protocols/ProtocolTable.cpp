// The library's protocols by code. A decoder joins by giving its row a maker, such as
// makeProtocol<ProtocolDefinity>.
#include "ProtocolFactory.h"

#include "ProtocolAlcatel.h"
#include "ProtocolAlcatelDect.h"
#include "ProtocolCoral.h"
#include "ProtocolDefinity.h"
#include "ProtocolEricsson.h"
#include "ProtocolLG.h"
#include "ProtocolMeridian.h"
#include "ProtocolNec.h"
#include "ProtocolNortel.h"
#include "ProtocolPanasonic.h"
#include "ProtocolSiemens384.h"
#include "ProtocolTelrad.h"

namespace {

constexpr ProtocolKind kProtocols[] = {
    {0x10, "Panasonic", makeProtocol<ProtocolPanasonic>},
    {0x20, "Meridian", makeProtocol<ProtocolMeridian>},
    {0x30, "Nec", makeProtocol<ProtocolNec>},
    {0x40, "Ericsson", makeProtocol<ProtocolEricsson>},
    {0x50, "LG", makeProtocol<ProtocolLG>},
    {0x60, "Definity", makeProtocol<ProtocolDefinity>},
    {0x70, "Alcatel", makeProtocol<ProtocolAlcatel>},
    {0x80, "AlcatelDect", makeProtocol<ProtocolAlcatelDect>},
    {0xA0, "Siemens384", makeProtocol<ProtocolSiemens384>},
    {0xB0, "Coral", makeProtocol<ProtocolCoral>},
    {0xC0, "Telrad", makeProtocol<ProtocolTelrad>},
    {0xD0, "Nortel", makeProtocol<ProtocolNortel>},
};

}  // namespace

std::span<const ProtocolKind> protocolTable() { return kProtocols; }
