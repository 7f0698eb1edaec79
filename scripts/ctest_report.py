# SPDX-License-Identifier: MIT
"""Reads the JUnit reports of one stage's ctest runs (ctest --output-junit) for scripts/test.sh.

    ctest_report.py PRESET EXPECTED_SKIPS REPORT.xml...

The reports are counted as one (a stage runs the tests that hold gigabytes apart from the
rest). Prints the counts "PASSED SKIPPED FAILED" on the first line, then one line per skipped
test ("skip<TAB>NAME: REASON"), one per declared skip that did not happen ("note<TAB>TEXT") and
the failure text ("fail<TAB>LINE", the lines of each failing test's output). The reason of a
skip is what the test said: a GoogleTest skip's message (the lines between "...: Skipped" and
"[  SKIPPED ]"), otherwise the last line of its output (the report's own skip message is only
the rule that matched).

EXPECTED_SKIPS declares the skips a preset makes on purpose, one a line: test, presets (one,
or several joined by commas), reason (# starts a comment). A skip not declared there for PRESET is marked so; with CI=true in the
environment it counts as a failure. A test that ctest could not run (a missing program) is a
failure too.
"""
import os
import sys
import xml.etree.ElementTree as ET

TAIL = 30


def declared_skips(path, preset):
    skips = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split(None, 2)
            if len(fields) < 3:
                sys.exit(f"{path}: want 'test preset reason': {line}")
            if preset in fields[1].split(","):
                skips[fields[0]] = fields[2]
    return skips


def skip_reason(output):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            reason = []
            for text in lines[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                reason.append(text.strip())
            return " ".join(r for r in reason if r) or "(no reason given)"
    useful = [line.strip() for line in lines if line.strip()]
    return useful[-1] if useful else "(no output)"


def failure_text(output):
    """The part of a failing test's output worth reading: a GoogleTest test's own lines, or
    the end of the output."""
    lines = output.splitlines()
    start = next((i for i, l in enumerate(lines) if l.startswith("[ RUN      ]")), None)
    if start is not None:
        end = next((i for i in range(start, len(lines)) if lines[i].startswith("[  FAILED  ]")),
                   len(lines) - 1)
        lines = lines[start:end + 1]
    return lines[-TAIL:] if lines else ["(no output)"]


def main():
    preset, expected = sys.argv[1:3]
    reports = sys.argv[3:]
    under_ci = os.environ.get("CI", "") == "true"
    declared = declared_skips(expected, preset)
    passed = skipped = failed = 0
    out = []
    ran = []
    cases = [case for report in reports for case in ET.parse(report).getroot().iter("testcase")]
    for case in cases:
        name = case.get("name")
        status = case.get("status")
        output = case.findtext("system-out") or ""
        skip = case.find("skipped")
        if status == "run":
            passed += 1
            ran.append(name)
        elif status == "notrun" and skip is not None and skip.get("message", "").startswith("SKIP_"):
            reason = skip_reason(output)
            if name in declared:
                skipped += 1
                out.append(f"skip\t{name}: {reason}")
            elif under_ci:
                failed += 1
                out.append(f"fail\t{preset}: {name} skipped, and no such skip is declared for "
                           f"{preset} in {expected} (CI=true): {reason}")
            else:
                skipped += 1
                out.append(f"skip\t{name}: {reason} (not declared for {preset} in {expected})")
        else:
            failed += 1
            why = skip.get("message") if skip is not None else "failed"
            out.append(f"fail\t{preset}: {name} {why}; the end of its output:")
            out.extend(f"fail\t{line}" for line in failure_text(output))
    out.extend(f"note\t{name} is declared to skip on {preset} in {expected}, but ran"
               for name in ran if name in declared)
    print(passed, skipped, failed)
    print("\n".join(out))


if __name__ == "__main__":
    main()
