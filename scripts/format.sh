#!/usr/bin/env bash
# Formats the project's C++ sources in place with the repository's .clang-format; with --check,
# changes nothing and fails when a file is not formatted (the test command runs it so).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
[[ ${1:-} == --check ]] && mode=(--dry-run -Werror)

git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' ':!:**/node_modules/**' |
  xargs -0 -r clang-format "${mode[@]}"
