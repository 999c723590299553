#!/bin/sh
# Builds a device folder from the example database, merges the example
# configuration file into it, and shows the result and the newest versions.
# Usage: demo.sh TOOL FOLDER
set -eu
tool=$1
device=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$device"
mkdir -p "$device/windows"
set -x
"$tool" import "$here/device.json" -o "$device/windows/zrapps1.cvc"
"$tool" import "$here/update.json" -o "$device/update.cvc"
"$tool" merge "$device/update.cvc" --root "$device"
"$tool" show --root "$device"
"$tool" latest 0x10 --root "$device"
"$tool" latest 0x20 --root "$device"
