#include "net/base/address_list.h"

#include "base/logging.h"

namespace mav_net {

AddressList::AddressList() = default;

AddressList::AddressList(const IPEndPoint& endpoint) {
  endpoints_.push_back(endpoint);
}

AddressList::AddressList(const AddressList& other) = default;
AddressList& AddressList::operator=(const AddressList& other) = default;
AddressList::~AddressList() = default;

// static
AddressList AddressList::CreateFromIPAddress(const IPAddress& address,
                                             uint16_t port) {
  return AddressList(IPEndPoint(address, port));
}

const IPEndPoint& AddressList::operator[](size_t index) const {
  CHECK_LT(index, endpoints_.size());
  return endpoints_[index];
}

}  // namespace mav_net
