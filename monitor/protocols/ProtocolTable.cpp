// The library's protocols by code. A decoder joins by giving its row a maker, such as
// makeProtocol<ProtocolDefinity>.
#include "ProtocolFactory.h"

#include "ProtocolDefinity.h"
#include "ProtocolPanasonic.h"
#include "ProtocolSiemens384.h"
#include "ProtocolTelrad.h"

namespace {

constexpr ProtocolKind kProtocols[] = {
    {0x10, "Panasonic", makeProtocol<ProtocolPanasonic>},
    {0x20, "Meridian", nullptr},
    {0x30, "Nec", nullptr},
    {0x40, "Ericsson", nullptr},
    {0x50, "LG", nullptr},
    {0x60, "Definity", makeProtocol<ProtocolDefinity>},
    {0x70, "Alcatel", nullptr},
    {0x80, "AlcatelDect", nullptr},
    {0xA0, "Siemens384", makeProtocol<ProtocolSiemens384>},
    {0xB0, "Coral", nullptr},
    {0xC0, "Telrad", makeProtocol<ProtocolTelrad>},
    {0xD0, "Nortel", nullptr},
};

}  // namespace

std::span<const ProtocolKind> protocolTable() { return kProtocols; }
