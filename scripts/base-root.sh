#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Prints the path of today's cached minimal Debian root, as the release tool
# keeps them (release/roots.py): for make check-fresh's roots.
# Usage: scripts/base-root.sh [--unpacked] CACHE SUITE KIND PACKAGES
exec /usr/bin/python3 -I -B "$(dirname "$0")/../release" root "$@"
