#!/bin/sh
# Runs a command in new user, network and mount namespaces with the loopback interface up, so that
# the fixed ports it takes are its own and a test may mount a folder of its own; for test executables that cannot enter one themselves. Where
# namespaces are refused it runs the command as it is and says so: a busy port then fails the test.
if unshare -rnm true 2>/dev/null; then
  exec unshare -rnm sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
fi
echo "network namespaces are refused here: running on the machine's own ports" >&2
exec "$@"
