#!/usr/bin/env python3
"""One table of the keyboards of every till, from an ad-hoc run of
`qdv info --json` in Ansible's one-line output:

    ansible tills -i inventory.ini -o -m ansible.builtin.command \\
        -a 'qdv info --json' | python3 info_table.py

A row per till: the keyboard's firmware ID, checksum, language, keytable
length and version string, or why they could not be read (qdv's own
message, or Ansible's for a till it did not reach). Exit status 0 when
every till's keyboard answered, 1 when one did not, 2 when no line was a
till's.
"""
import json
import sys

COLUMNS = ("till", "firmware", "checksum", "language", "length", "version", "error")


def first_object(text):
    """The JSON object at the start of `text` (what follows it is ignored),
    or None."""
    try:
        value, _ = json.JSONDecoder().raw_decode(text.lstrip())
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def report_of(rest):
    """qdv's object from what Ansible wrote after the host's name, or a
    dict with Ansible's own message."""
    if "(stdout) " in rest:  # "CHANGED | rc=0 | (stdout) {...} (stderr) ..."
        report = first_object(rest.split("(stdout) ", 1)[1])
        if report is not None:
            return report
    if " => " in rest:  # "FAILED! => {module result}"
        result = first_object(rest.split(" => ", 1)[1]) or {}
        report = first_object(result.get("stdout", ""))
        if report is not None:
            return report
        return {"ok": False, "error": result.get("msg") or rest}
    return {"ok": False, "error": rest.strip()}


def row_of(host, report):
    header = report.get("header") or {}
    language = header.get("language")
    if header:
        language = "%s (%sh)" % (language or "-", header.get("language_code", ""))
    error = report.get("error") or ""
    return {
        "till": host,
        "firmware": header.get("firmware_id", "-"),
        "checksum": header.get("checksum", "-"),
        "language": language or "-",
        "length": str(header.get("length", "-")),
        "version": report.get("version_string") or "-",
        "error": error.splitlines()[0] if error else "",
    }


def main():
    rows = []
    failed = False
    for line in sys.stdin:
        host, bar, rest = line.rstrip("\n").partition(" | ")
        if not bar:
            continue
        report = report_of(rest)
        failed = failed or not report.get("ok", False)
        rows.append(row_of(host, report))
    if not rows:
        print("info_table.py: no till's answer in the input", file=sys.stderr)
        return 2
    widths = {c: max(len(c), *(len(r[c]) for r in rows)) for c in COLUMNS}
    for row in [dict(zip(COLUMNS, COLUMNS))] + sorted(rows, key=lambda r: r["till"]):
        print("  ".join(row[c].ljust(widths[c]) for c in COLUMNS).rstrip())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
