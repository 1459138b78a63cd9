// The queue maker and the two slots the media receivers use.
#include "transport/transport_queues.h"

#include <string>

namespace quorvex {

std::shared_ptr<platform::SerialQueue> TransportQueues::make(const TransportQueueLabel& entry,
                                                             platform::IoContextPool& pool) {
  return std::make_shared<platform::SerialQueue>(std::string(entry.label), pool);
}

template class ActiveVideoConnectionSlot<platform::UdpConnection>;
template class ActiveVideoConnectionSlot<platform::TcpConnection>;

}  // namespace quorvex
