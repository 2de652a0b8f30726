#!/usr/bin/env python3
"""Every way the program ends: statuses and the exact fatal report."""
import os
import tempfile
import re
import subprocess
import sys
import unittest

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"
# The test build of the program: the same program plus the fault trigger (TUL_TEST_FAULT).
TUL_TEST = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tests/tul-test"
FAULTS = ["divide", "segv", "recursion", "throw", "quit", "fatal:77", "fatal:0"]


def run(env_extra=None, args=(), stdin=b"", program=None):
    env = dict(os.environ)
    env.pop("TUL_TEST_FAULT", None)
    env.update(env_extra or {})
    env["HOME"] = tempfile.mkdtemp()  # the console's settings folder goes there
    program = program or (TUL_TEST if "TUL_TEST_FAULT" in env else TUL)
    p = subprocess.run([program, *args], input=stdin, capture_output=True, env=env, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


# What the console prints before its first prompt; end of piped input then ends it as quit does.
BANNER = "--== Tul 0.6.6 ==-- \nType HELP for starting information. \n\n"


def report(number, message):
    return re.compile(r"\n\*\*\* Runtime Error %d: %s\n\*\*\* at: [0-9A-F]{8}h\n$" % (number, re.escape(message)))


class Startup(unittest.TestCase):
    def test_empty_input_ends_the_console(self):
        rc, out, err = run()
        self.assertEqual((rc, out), (0, BANNER))

    def test_fatal_reports(self):
        for number, message in [(13, "integer divide by zero"), (6, "float denormal operan"),
                                (95, "no CATCH for THROW"), (101, "no value matched in SWITCH"),
                                (77, "unknown error code!")]:
            with self.subTest(number=number):
                rc, out, _ = run({"TUL_TEST_FAULT": "fatal:%d" % number})
                self.assertEqual(rc, number)
                self.assertRegex(out, report(number, message))

    def test_fatal_zero_is_silent(self):
        self.assertEqual(run({"TUL_TEST_FAULT": "fatal:0"})[:2], (0, ""))

    def test_real_faults_map_to_error_numbers(self):
        for fault, number, message in [("divide", 13, "integer divide by zero"),
                                       ("segv", 1, "access violation"),
                                       ("recursion", 19, "stack error or overflow")]:
            with self.subTest(fault=fault):
                rc, out, _ = run({"TUL_TEST_FAULT": fault})
                self.assertEqual(rc, number)
                self.assertRegex(out, report(number, message))

    def test_codes_reaching_the_root(self):
        rc, out, _ = run({"TUL_TEST_FAULT": "throw"})
        self.assertEqual(rc, 95)
        self.assertRegex(out, report(95, "no CATCH for THROW"))
        self.assertEqual(run({"TUL_TEST_FAULT": "quit"})[:2], (3, ""))

    def test_release_program_has_no_fault_trigger(self):
        with open(TUL, "rb") as f:
            self.assertNotIn(b"TUL_TEST_FAULT", f.read())
        for fault in FAULTS:
            with self.subTest(fault=fault):
                self.assertEqual(run({"TUL_TEST_FAULT": fault}, program=TUL)[:2], (0, BANNER))


if __name__ == "__main__":
    unittest.main(verbosity=1)
