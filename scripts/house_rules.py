"""What the house-rule scripts share: reading C++ lines and trying a rule on
planted trees (scripts/listed-process-services, scripts/check-service-fallbacks)."""

import os
import re
import sys
import tempfile

# A class or struct opening (or declared): its name, past attribute macros
# such as SORVEN_CAPABILITY("x").
CLASS = re.compile(r"^\s*(?:template\s*<.*>\s*)?(?:class|struct)\s+(?:[A-Z_]+(?:\([^)]*\))?\s+)*([A-Za-z_]\w*)"
                   r"(?:\s+final)?\s*(?::(?!:)|\{|$)")


def stripped(line):
    """The line without its comment and string literals."""
    return re.sub(r'//.*|"(?:\\.|[^"\\])*"', "", line)


def run_planted(prefix, plants, check):
    """Runs `check(root)` on each planted tree: (title, {relative path: text},
    whether the check must pass). Returns the process status."""
    failures = 0
    for title, files, passes in plants:
        with tempfile.TemporaryDirectory(prefix=prefix) as root:
            for relative, text in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as file:
                    file.write(text)
            passed = check(root) == 0
        if passed != passes:
            print("FAIL %s: the check %s" % (title, "passed" if passed else "failed"), file=sys.stderr)
            failures += 1
        else:
            print("ok   %s: %s" % (title, "passes" if passed else "refused"))
    return 1 if failures else 0
