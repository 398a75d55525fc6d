#!/usr/bin/env bash
# The one command that sets everything up and starts Vellora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -x build/bin/Vellora ]; then
  exec build/bin/Vellora "$@"
fi
echo "Built everything in build/. The Vellora application is not part of the build yet;"
echo "the drawing model and its tools are (for example build/bin/model-replay)."
