#!/bin/sh
# Installs Debian's nginx-light when no nginx is there: the benches measure it
# beside tessro as the anchor. Not part of scripts/bootstrap: only the benches
# use it. Its service is never started (the benches run their own instance).
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "installing nginx-light for the anchor figures" >&2
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx-light >/dev/null \
  || echo "nginx-light could not be installed: tessro is measured alone" >&2
exit 0
