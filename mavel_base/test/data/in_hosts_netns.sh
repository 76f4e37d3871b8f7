#!/bin/sh
# Runs the resolver tests of a test binary inside fresh mount and network
# namespaces: loopback up, data/resolver_hosts bound over /etc/hosts, so no
# name is looked up outside and unknown names fail.
#   in_hosts_netns.sh HOSTS_FILE TEST_BINARY FILTER
# Without root (or unshare) the tests run outside and skip, saying why.
hosts=$1
bin=$2
filter=$3
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1; then
  exec "$bin" --gtest_filter="$filter"
fi
exec unshare -m -n sh -c 'ip link set lo up &&
  mount --bind "$0" /etc/hosts &&
  MAVEL_HOSTS_NAMESPACE=1 exec "$1" --gtest_filter="$2"' \
  "$hosts" "$bin" "$filter"
