"""plughost check's JSON and JUnit reports, read back with real parsers: every field a CI server
relies on, checked against the files themselves and against check's own list of checks."""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

RUN_UNDER_WINE, WINE_STATE, BIN, VERSION = sys.argv[1:5]
PLUGINS = ["Morlune.dll", "StuckKeyPlugin.dll"]


def plughost(*arguments):
    return subprocess.run([RUN_UNDER_WINE, WINE_STATE, "plughost.exe", *arguments], cwd=BIN,
                          capture_output=True, text=True, timeout=900)


class CheckReports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.junit_name = "check-report-test.xml"
        cls.result = plughost("check", "--json", "--junit", cls.junit_name, "--seed", "77",
                              "--events", "500", *PLUGINS)
        cls.listed = json.loads(plughost("check", "--list", "--json").stdout)

    def test_exit_status_and_nothing_but_json_on_standard_output(self):
        self.assertEqual(self.result.returncode, 1, self.result.stderr)
        json.loads(self.result.stdout)

    def test_json_names_the_run(self):
        report = json.loads(self.result.stdout)
        self.assertEqual(report["formatVersion"], 1)
        self.assertEqual(report["plughostVersion"], VERSION)
        self.assertEqual(report["options"]["seed"], 77)
        self.assertEqual(report["options"]["timeoutMs"], 5000)
        self.assertEqual(report["options"]["events"], 500)
        self.assertIsNone(report["options"]["targetClass"])
        self.assertIsNone(report["options"]["targetTitle"])
        self.assertEqual(report["options"]["budgetSeconds"], 60)
        self.assertEqual(report["plugins"][0]["target"],
                         {"class": "ThunderRT6FormDC", "title": None, "inFront": False,
                          "source": "plug-in"})
        self.assertEqual(report["plugins"][0]["programmableFunctions"], [])
        self.assertIn("windowsVersion", report["system"])
        self.assertIsInstance(report["system"]["wow64"], bool)
        self.assertTrue(report["system"]["wineVersion"])
        self.assertEqual(report["summary"], {"plugins": 2, "passed": 1, "failed": 1})

    def test_json_names_each_plugin_and_every_check(self):
        report = json.loads(self.result.stdout)
        names = [check["name"] for check in self.listed]
        for plugin, file_name in zip(report["plugins"], PLUGINS):
            with open(os.path.join(BIN, file_name), "rb") as dll:
                data = dll.read()
            self.assertEqual(plugin["name"], file_name)
            self.assertTrue(plugin["path"].endswith("\\" + file_name), plugin["path"])
            self.assertEqual(plugin["size"], len(data))
            self.assertEqual(plugin["sha256"], hashlib.sha256(data).hexdigest())
            self.assertEqual([check["name"] for check in plugin["checks"]], names)
            for check in plugin["checks"]:
                self.assertIn(check["verdict"], {"PASS", "WARN", "FAIL", "SKIP", "NOTE", "ERROR"})
                self.assertGreaterEqual(check["durationMs"], 0)
                self.assertTrue(check["evidence"] and all(line["text"] for line in check["evidence"]))
            counted = {verdict.lower(): 0
                       for verdict in ("PASS", "WARN", "FAIL", "SKIP", "NOTE", "ERROR")}
            for check in plugin["checks"]:
                counted[check["verdict"].lower()] += 1
            self.assertEqual({k: plugin["summary"][k] for k in counted}, counted)
        stuck = {check["name"]: check for check in report["plugins"][1]["checks"]}
        self.assertEqual(stuck["HandleKey, target open"]["verdict"], "FAIL")
        self.assertIn("Ctrl still down after the release",
                      stuck["HandleKey, target open"]["evidence"][0]["text"])
        self.assertFalse(report["plugins"][1]["summary"]["passed"])
        self.assertTrue(report["plugins"][0]["summary"]["passed"])
        # The plug-in's own time in the calls of the checks, export by export.
        handle_key = report["plugins"][0]["callTimes"]["HandleKey"]
        self.assertGreater(handle_key["calls"], 0)
        self.assertLessEqual(handle_key["medianMicroseconds"], handle_key["worstMicroseconds"])
        self.assertTrue(handle_key["worstCall"].startswith("HandleKey("), handle_key)

    def test_json_has_the_target_given_and_the_functions_listed(self):
        run = plughost("check", "--json", "--budget", "none", "--target-class", "X",
                       "--target-title", "Y Z", "--include", "^(target|programmable functions)$",
                       "FunctionsPlugin.dll", "NotAPlugin.dll")
        report = json.loads(run.stdout)
        self.assertEqual({key: report["options"][key]
                          for key in ("targetClass", "targetTitle", "budgetSeconds")},
                         {"targetClass": "X", "targetTitle": "Y Z", "budgetSeconds": None})
        functions, not_a_dll = report["plugins"]
        self.assertEqual(functions["target"], {"class": "X", "title": "Y Z", "inFront": False,
                                               "source": "command line"})
        self.assertEqual(functions["programmableFunctions"],
                         ["Play|Start", "Play|Stop", "View|Cover", "View|Lyrics", "Quit"])
        self.assertIsNone(not_a_dll["target"])
        self.assertIsNone(not_a_dll["programmableFunctions"])

    def test_junit_has_a_case_per_check_and_a_failure_per_fail(self):
        root = ElementTree.parse(os.path.join(BIN, self.junit_name)).getroot()
        self.assertEqual(root.tag, "testsuites")
        suites = root.findall("testsuite")
        self.assertEqual([suite.get("name") for suite in suites], PLUGINS)
        report = json.loads(self.result.stdout)
        for suite, plugin in zip(suites, report["plugins"]):
            cases = suite.findall("testcase")
            self.assertEqual([case.get("name") for case in cases],
                             [check["name"] for check in plugin["checks"]])
            failed = [case.get("name") for case in cases if case.find("failure") is not None]
            self.assertEqual(failed, [check["name"] for check in plugin["checks"]
                                      if check["verdict"] == "FAIL"])
            self.assertEqual(int(suite.get("failures")), len(failed))
            for case in cases:
                float(case.get("time"))
        self.assertEqual(int(root.get("tests")), sum(len(p["checks"]) for p in report["plugins"]))

    def test_both_carry_every_target_window_what_was_sent_there_and_what_was_held_back(self):
        with tempfile.TemporaryDirectory(dir=BIN) as folder:
            name = os.path.join(os.path.basename(folder), "messages.xml")
            run = plughost("check", "--json", "--junit", name, "--include",
                           "^(target|HandleKey, target open)$", "StudioPlugin.dll")
            self.assertEqual(run.returncode, 0, run.stdout)
            plugin = json.loads(run.stdout)["plugins"][0]
            self.assertEqual(plugin["targets"], [
                {"class": "StudioMainWindow", "title": None, "inFront": True,
                 "source": "plug-in", "areYouInFocusLooksForIt": True,
                 "receivesMessages": False},
                {"class": None, "title": "Studio Remote Port", "inFront": False,
                 "source": "plug-in", "areYouInFocusLooksForIt": False,
                 "receivesMessages": True}])
            play = {"call": "HandleKey(0, 35, 1)",
                    "message": 'posted WM_APP+7 (35, 1) to "Studio Remote Port"'}
            self.assertIn(play, plugin["windowMessages"])
            properties = [(p.get("name"), p.get("value"))
                          for p in ElementTree.parse(os.path.join(BIN, name)).getroot().iter(
                              "property")]
            self.assertIn(("target", 'title "Studio Remote Port"'), properties)
            self.assertIn(("windowMessage", play["call"] + " " + play["message"]), properties)
            # OK's broadcast is held back, as is every message to another program's window.
            held = plugin["heldBack"]
            self.assertGreater(held["windowMessages"], 0)
            self.assertEqual({k: v for k, v in held.items() if k != "windowMessages"},
                             {"mouseInputs": 0, "cursorChanges": 0, "registryWrites": 0,
                              "fileWrites": 0, "programStarts": 0})
            self.assertIn(("heldBack", f"held back: {held['windowMessages']} window messages"),
                          properties)

    def test_a_skip_is_skipped_in_junit(self):
        with tempfile.TemporaryDirectory(dir=BIN) as folder:
            name = os.path.join(os.path.basename(folder), "skips.xml")
            run = plughost("check", "--junit", name, "--include", "^(exports|load|cdecl)$",
                           "MissingExportPlugin.dll")
            self.assertEqual(run.returncode, 1)
            root = ElementTree.parse(os.path.join(BIN, name)).getroot()
            cases = {case.get("name"): case for case in root.iter("testcase")}
            self.assertIsNotNone(cases["exports"].find("failure"))
            self.assertIsNotNone(cases["load"].find("failure"))
            self.assertEqual(cases["cdecl"].find("skipped").get("message"),
                             "needs the DLL loaded (see load)")
            self.assertEqual(root.get("skipped"), "1")

    def test_list_json_is_the_text_list(self):
        text = plughost("check", "--list").stdout.splitlines()
        self.assertEqual([line[:24].rstrip() for line in text],
                         [check["name"] for check in self.listed])
        self.assertEqual([line[24:] for line in text],
                         [check["description"] for check in self.listed])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
