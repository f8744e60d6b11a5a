#!/usr/bin/env bash
# Checks every tracked file of its kind, as git ls-files lists them: the C++
# sources in the project's format (.clang-format), the shell scripts clean
# under shellcheck, the Python under flake8 (.flake8), the JavaScript under
# ESLint and Prettier. The test command runs it as its first stage; on its own
# it needs what `bash scripts/setup.sh --tests` installs.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror
git ls-files -z -- '*.sh' | xargs -0 shellcheck
git ls-files -z -- '*.py' | xargs -0 flake8
(cd tests/page && npm run --silent lint)
