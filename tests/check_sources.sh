#!/usr/bin/env bash
# Checks the tracked C++ sources the way a reviewer would, so that nobody has to: every file is
# as clang-format (Debian 12's, version 14) writes it under .clang-format, and no source reaches
# another folder by a relative include, which would step around the modules' include paths.
#
#   tests/check_sources.sh CLANG_FORMAT SOURCE_DIR
set -euo pipefail
clang_format=$1
cd "$2"

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "FAIL: $PWD is not a git checkout; the check reads the tracked files" >&2
  exit 1
fi
status=0
if ! git ls-files -z -- '*.cpp' '*.h' | xargs -0 "$clang_format" --dry-run -Werror; then
  echo "FAIL: files differ from .clang-format; make format rewrites them" >&2
  status=1
fi
if git grep -n -E '^\s*#\s*include\s*"\.\./' -- '*.cpp' '*.h' '*.inc'; then
  echo "FAIL: relative includes; include \"module/header.h\" of a module you depend on" >&2
  status=1
fi
exit $status
