/*
 * Serves channels 0-2 from the decoder's own connections and 3-5 through the shared table, where
 * connection 0 identifies this line.
 */
#include "BaseProtocolDect6.h"

#include "DectHandsetTable.h"

BaseProtocolDect6::BaseProtocolDect6(const char* name) : BaseProtocol(name, kOwnChannels) {}

BaseProtocolDect6::~BaseProtocolDect6() {
  // Without this the table would keep entries of a destroyed decoder and go on offering their
  // connections to neighbours.
  if (DectHandsetTable* table = processDectTable()) table->removeOwner(this);
}

bool BaseProtocolDect6::setConnection(int channel, ISM* sm, std::uint16_t boardId) {
  // A channel the base refuses must not enter the table, where entry positions decide the pairing.
  if (!BaseProtocol::setConnection(channel, sm, boardId)) return false;
  if (DectHandsetTable* table = processDectTable()) table->add(this, sm, boardId);
  return true;
}

ISM* BaseProtocolDect6::connectionByChannel(int b) const {
  if (b < 0 || b >= kBChannels) return nullptr;
  if (b < kOwnChannels) return connection(b);
  DectHandsetTable* table = processDectTable();
  return table != nullptr ? table->neighbour(this, connection(0), b) : nullptr;
}
