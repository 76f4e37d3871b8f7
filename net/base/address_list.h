// AddressList: the endpoints a connect tries in order, with an optional
// canonical name. A plain value.
#ifndef NET_BASE_ADDRESS_LIST_H_
#define NET_BASE_ADDRESS_LIST_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "net/base/ip_endpoint.h"

namespace mav_net {

class AddressList {
 public:
  AddressList();
  explicit AddressList(const IPEndPoint& endpoint);
  AddressList(const AddressList& other);
  AddressList& operator=(const AddressList& other);
  ~AddressList();

  // A list of the one endpoint.
  static AddressList CreateFromIPAddress(const IPAddress& address,
                                         uint16_t port);

  const std::string& canonical_name() const { return canonical_name_; }
  void set_canonical_name(const std::string& name) { canonical_name_ = name; }

  size_t size() const { return endpoints_.size(); }
  bool empty() const { return endpoints_.empty(); }
  const IPEndPoint& operator[](size_t index) const;
  const IPEndPoint& front() const { return endpoints_.front(); }
  void push_back(const IPEndPoint& endpoint) { endpoints_.push_back(endpoint); }
  const std::vector<IPEndPoint>& endpoints() const { return endpoints_; }

 private:
  std::vector<IPEndPoint> endpoints_;
  std::string canonical_name_;
};

}  // namespace mav_net

#endif  // NET_BASE_ADDRESS_LIST_H_
