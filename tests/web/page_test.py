"""The browser page in headless Chromium, driven through Selenium as a person
drives it: files opened through the file input, the tree, the byte map, the
queries and the edits, and downloads compared with what the cvcdb tool makes
of the same edit.

Usage: page_test.py PAGE.html TOOL EXAMPLES_DIR OUTPUT_DIR"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

PAGE, TOOL, EXAMPLES, OUTPUT = sys.argv[1:5]


def tool(*args, stdin=None):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60, input=stdin)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="cvcdb-page-")
        cls.downloads = os.path.join(cls.work, "downloads")
        os.mkdir(cls.downloads)
        cls.device = cls.fixture("device.cvc", os.path.join(EXAMPLES, "device.json"))
        cls.update = cls.fixture("update.cvc", os.path.join(EXAMPLES, "update.json"))
        # A larger database: 300 Configs of 8 records.
        big = {"configs": [{"name": "5.%d.%d.0" % (c // 100, c), "records": [
            {"appId": "0x%x" % (0x10 + r), "features": r, "first": ["ROM %d.%d" % (c, r), "x" * r],
             "second": ["\\windows\\app%d.dll" % r]} for r in range(8)]} for c in range(300)]}
        big_json = os.path.join(cls.work, "big.json")
        with open(big_json, "w") as f:
            json.dump(big, f)
        cls.big = cls.fixture("big.cvc", big_json)
        # The example with its first Config's next link pointing far past the end.
        with open(cls.device, "rb") as f:
            image = bytearray(f.read())
        image[8:12] = (0xFFFFFF00).to_bytes(4, "little")
        cls.broken = os.path.join(cls.work, "broken.cvc")
        with open(cls.broken, "wb") as f:
            f.write(image)
        options = webdriver.ChromeOptions()
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=1280,800"):
            options.add_argument(argument)
        cls.driver = webdriver.Chrome(options=options)
        cls.driver.set_page_load_timeout(60)
        cls.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                   {"behavior": "allow", "downloadPath": cls.downloads})
        os.makedirs(OUTPUT, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work)

    @classmethod
    def fixture(cls, name, json_file):
        path = os.path.join(cls.work, name)
        result = tool("import", json_file, "-o", path)
        assert result.returncode == 0, result.stderr
        return path

    def setUp(self):
        self.driver.set_window_size(1280, 800)
        self.driver.get("file://" + os.path.abspath(PAGE))
        WebDriverWait(self.driver, 30).until(
            lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))

    def by_id(self, name):
        return self.driver.find_element(By.ID, name)

    def open(self, path, input_id="file"):
        before = self.by_id("status").text
        self.by_id(input_id).send_keys(os.path.abspath(path))
        WebDriverWait(self.driver, 30).until(lambda d: self.by_id("status").text != before)
        return self.by_id("status").text

    def fill(self, field, text):
        element = self.by_id(field)
        element.clear()
        element.send_keys(text)

    def download(self, button):
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.by_id(button).click()
        # Chromium may name the file before it has written it: wait until the
        # download is whole (no partial file left, the size the same twice).
        deadline = time.time() + 20
        last = None
        while time.time() < deadline:
            names = os.listdir(self.downloads)
            done = [n for n in names if not n.endswith(".crdownload")]
            if done and len(done) == len(names):
                path = os.path.join(self.downloads, done[0])
                size = os.path.getsize(path)
                if size > 0 and size == last:
                    with open(path, "rb") as f:
                        return f.read()
                last = size
            time.sleep(0.1)
        self.fail("nothing whole was downloaded")

    def copy(self, path):
        target = os.path.join(self.work, "copy-" + os.path.basename(path))
        shutil.copyfile(path, target)
        return target

    def test_the_tree_of_the_worked_example_and_of_a_larger_database(self):
        status = self.open(self.device)
        self.assertIn("564 bytes, 2 Configs, 5 AppRecords, 6 strings", status)
        configs = self.driver.find_elements(By.CSS_SELECTOR, "#tree > details")
        # In file order, as the tool exports them.
        self.assertEqual([c.find_element(By.TAG_NAME, "summary").text for c in configs],
                         ['Config "5.2.1059.0" 3 records', 'Config "5.1.400.0" 2 records'])
        configs[0].find_element(By.TAG_NAME, "summary").click()
        # The records are made on the toggle event, which comes after the click.
        WebDriverWait(self.driver, 10).until(
            lambda d: configs[0].find_elements(By.CSS_SELECTOR, "details"))
        record = configs[0].find_elements(By.CSS_SELECTOR, "details")[0]
        self.assertEqual(record.find_element(By.TAG_NAME, "summary").text,
                         "app 0x00000010 features 0x00000003")
        record.find_element(By.TAG_NAME, "summary").click()
        WebDriverWait(self.driver, 10).until(lambda d: "second (1)" in record.text)
        self.assertIn('second (1): "\\\\windows\\\\mail.exe"', record.text)
        self.fill("filter", "0x80000F9F")
        visible = [c for c in configs if c.is_displayed()]
        self.assertEqual(len(visible), 1)

        self.assertIn("300 Configs, 2400 AppRecords, 7200 strings", self.open(self.big))
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#tree > details")), 300)

        # The tool's JSON opens as the database that the tool imports from it.
        self.assertIn("564 bytes, 2 Configs", self.open(os.path.join(EXAMPLES, "device.json")))
        with open(self.device, "rb") as f:
            self.assertEqual(self.download("download"), f.read())

    def test_a_broken_image_names_the_limit_the_offset_and_the_piece(self):
        status = self.open(self.broken)
        words = tool("inspect", "-q", self.broken).stderr.strip().split(": malformed: ", 1)[1]
        self.assertIn(words, status)
        self.assertIn("(the link at offset 8)", words)
        fault = self.by_id("fault")
        self.assertTrue(fault.is_displayed())
        self.assertIn(words, fault.text)
        self.assertFalse(self.by_id("see").is_displayed())
        # The keyboard reaches the map; the last piece met is where the walk stopped.
        self.by_id("map").send_keys(Keys.END)
        piece = self.by_id("piece").text
        self.assertTrue(piece.startswith('string slot at offset 376, 12 bytes: "Suite"'), piece)
        self.assertIn("The walk stopped after it", piece)
        self.by_id("diagnose").screenshot(os.path.join(OUTPUT, "map-broken.png"))

    def test_the_map_of_a_good_image_shows_each_piece(self):
        self.open(self.device)
        self.assertEqual(self.by_id("summary").text,
                         "564 bytes: 2 Configs, 5 AppRecords, 6 strings; well formed")
        self.by_id("map").send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(self.by_id("piece").text,
                         "Config at offset 0, 12 bytes: records=56 name=12 next=400")
        self.by_id("map").send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(self.by_id("piece").text, 'name slot at offset 12, 22 bytes: "5.2.1059.0", '
                                                   "then 22 bytes of slot padding")
        self.by_id("diagnose").screenshot(os.path.join(OUTPUT, "map-good.png"))
        self.driver.save_screenshot(os.path.join(OUTPUT, "page-1280x800.png"))

    def test_the_queries_answer_as_the_tool_does(self):
        self.open(self.device)
        for appId, major in (("0x10", ""), ("0x20", "5"), ("0x10", "4")):
            self.fill("latest-id", appId)
            self.fill("latest-major", major)
            self.by_id("latest-form").submit()
            args = ["latest", appId, self.device] + (["--major", major] if major else [])
            self.assertEqual(self.by_id("answer").text, tool(*args).stdout.strip())
        self.fill("rom-id", "0x10")
        self.by_id("rom-form").submit()
        self.assertEqual(self.by_id("answer").text, tool("rominfo", "0x10", self.device).stdout.strip())

    def test_each_edit_downloads_what_the_tool_makes(self):
        self.open(self.device)
        self.fill("convert-old", "0x40")
        self.fill("convert-new", "0x41")
        self.by_id("convert-form").submit()
        expected = self.copy(self.device)
        converted = tool("convert", "0x40", "0x41", expected)
        self.assertEqual(converted.returncode, 0)
        # The page says what the tool says, in the core's words.
        self.assertEqual(self.by_id("edit-result").text, converted.stdout.strip())
        self.assertEqual(self.by_id("edit-result").text, "1 record of 0x00000040 now 0x00000041")

        self.by_id("merge-file").send_keys(self.update)
        self.by_id("merge-form").submit()
        WebDriverWait(self.driver, 10).until(
            lambda d: self.by_id("edit-result").text == "merged the incoming file into the database")
        self.assertEqual(tool("merge", self.update, "--into", expected).returncode, 0)

        self.fill("remove-id", "0x41")
        self.fill("remove-major", "5")
        self.by_id("remove-form").submit()
        removed = tool("remove", "0x41", "5", "--into", expected)
        self.assertEqual(removed.returncode, 0)
        self.assertEqual(self.by_id("edit-result").text, removed.stdout.strip())
        with open(expected, "rb") as f:
            self.assertEqual(self.download("download"), f.read())

        # A record's features and strings, against the tool's import of the same JSON.
        self.fill("record-features", "0x7")
        self.fill("record-first", "one\ntwo")
        self.by_id("record-form").submit()
        self.assertEqual(self.by_id("edit-result").text, "Saved.")
        exported = json.loads(tool("export", expected).stdout)
        record = exported["configs"][0]["records"][0]
        record.update({"features": 7, "first": ["one", "two"], "firstCount": 2})
        self.assertEqual(tool("import", "-", "-o", expected, stdin=json.dumps(exported)).returncode, 0)
        with open(expected, "rb") as f:
            self.assertEqual(self.download("download"), f.read())
        self.assertEqual(json.loads(self.download("download-json")),
                         json.loads(tool("export", expected).stdout))

    def test_a_file_over_64_mib_is_refused_with_a_sentence(self):
        huge = os.path.join(self.work, "huge.cvc")
        with open(huge, "wb") as f:
            f.truncate(64 * 1024 * 1024 + 1)
        self.assertIn("larger than the 64 MiB this page opens", self.open(huge))
        os.remove(huge)

    def test_it_reads_well_on_a_phone(self):
        self.driver.set_window_size(390, 844)
        self.open(self.device)
        width = self.driver.execute_script("return document.documentElement.scrollWidth")
        inner = self.driver.execute_script("return window.innerWidth")
        self.assertLessEqual(width, inner)
        self.driver.save_screenshot(os.path.join(OUTPUT, "page-390x844.png"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
