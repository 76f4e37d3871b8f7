#!/bin/sh
# Runs the HTTP client's network-namespace tests of mavel_base_unittests in
# a fresh network namespace: loopback up, then the local route of
# 127.0.0.0/8 removed, so that no name resolves and 127.0.0.2 is on no
# network.
#   in_netns.sh TEST_BINARY
# Without root (or unshare) the tests run outside a namespace and skip,
# saying why.
bin=$1
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1; then
  exec "$bin" --gtest_filter='HttpNetNamespaceTest.*'
fi
exec unshare -n sh -c 'ip link set lo up &&
  ip route del local 127.0.0.0/8 dev lo table local &&
  MAVEL_HTTP_IN_NAMESPACE=1 exec "$0" "$1"' \
  "$bin" --gtest_filter='HttpNetNamespaceTest.*'
