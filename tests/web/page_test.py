"""The browser page in headless Chromium, driven through Selenium as a person
drives it: files opened through the file input, the tree, the byte map, the
queries and the edits, and downloads compared with what the cvcdb tool makes
of the same edit.

Usage: page_test.py PAGE.html TOOL EXAMPLES_DIR OUTPUT_DIR"""
import json
import os
import shutil
import struct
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

# Not a measure of speed: only how long the tests wait before they call a
# tab frozen or lost.
HANG = 60

MIB = 1024 * 1024


def tool(*args, stdin=None):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120, input=stdin)


def units(text):
    return text.encode("utf-16-le") + b"\0\0"


def budget_image(size):
    """A valid image of `size` bytes whose load builds close to its budget
    (66 times its size): one record whose first list names one shared
    string of 259 code units (size - 1112) / 8 times."""
    name = units("5.0.0.0")  # 16 bytes, in a 32-byte slot
    nodes = (size - 1112) // 8
    assert 1112 + 8 * nodes == size
    shared = 72
    image = bytearray()
    image += struct.pack("<3I", 44, 12, 0) + name + bytes(32 - len(name))
    image += struct.pack("<2I2i3I", 0x10, 0, nodes, 0, 1112, 0, 0)
    image += units("x" * 259) + bytes(520)
    for i in range(nodes):
        following = 1112 + 8 * (i + 1) if i + 1 < nodes else 0
        image += struct.pack("<2I", shared, following)
    assert len(image) == size
    return bytes(image)


def long_string_image(units_long, nodes):
    """One record whose first list names one string of `units_long` code
    units `nodes` times."""
    slot = 4 * (units_long + 1)
    first = 72 + slot
    image = bytearray(struct.pack("<3I", 44, 12, 0) + units("5.0.0.0") + bytes(16))
    image += struct.pack("<2I2i3I", 0x10, 0, nodes, 0, first, 0, 0)
    image += units("y" * units_long) + bytes(slot // 2)
    for i in range(nodes):
        image += struct.pack("<2I", 72, first + 8 * (i + 1) if i + 1 < nodes else 0)
    return bytes(image)


def plain_image(records):
    """The writer's image of one Config named "5.0.0" holding `records`
    records without strings."""
    name = units("5.0.0")
    image = bytearray(struct.pack("<3I", 36, 12, 0) + name + bytes(24 - len(name)))
    for i in range(records):
        following = 36 + 28 * (i + 1) if i + 1 < records else 0
        image += struct.pack("<2I2i3I", 0x10 + i, i, 0, 0, 0, 0, following)
    return bytes(image)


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
        cls.big = cls.fixture("big.cvc", cls.write_json("big.json", big))
        with open(cls.device, "rb") as f:
            image = bytearray(f.read())
        # The example with its first Config's next link pointing far past the end.
        broken = bytearray(image)
        broken[8:12] = (0xFFFFFF00).to_bytes(4, "little")
        cls.broken = cls.write("broken.cvc", broken)
        # The example with its last record's next link naming the first
        # record of its Config again.
        shared = bytearray(image)
        shared[560:564] = (452).to_bytes(4, "little")
        cls.shared = cls.write("shared.cvc", shared)
        options = webdriver.ChromeOptions()
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=1280,800"):
            options.add_argument(argument)
        cls.driver = webdriver.Chrome(options=options)
        cls.driver.set_page_load_timeout(HANG)
        cls.driver.set_script_timeout(HANG)
        cls.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                   {"behavior": "allow", "downloadPath": cls.downloads})
        os.makedirs(OUTPUT, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work)

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    @classmethod
    def write_json(cls, name, value):
        return cls.write(name, json.dumps(value).encode())

    @classmethod
    def fixture(cls, name, json_file):
        path = os.path.join(cls.work, name)
        result = tool("import", json_file, "-o", path)
        assert result.returncode == 0, result.stderr
        return path

    def setUp(self):
        self.driver.set_window_size(1280, 800)
        self.driver.get("file://" + os.path.abspath(PAGE))
        WebDriverWait(self.driver, HANG).until(
            lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))

    def by_id(self, name):
        return self.driver.find_element(By.ID, name)

    def status(self):
        return self.by_id("status").text

    def open(self, path, input_id="file"):
        """Opens a file through the input; the status once the open is done."""
        self.driver.execute_script("document.getElementById('status').textContent = ''")
        self.by_id(input_id).send_keys(os.path.abspath(path))
        WebDriverWait(self.driver, HANG).until(
            lambda d: self.status() and not self.status().startswith("Opening "))
        return self.status()

    def assert_answers(self):
        """The tab is alive and its page answers a person."""
        self.assertEqual(self.driver.execute_script("return 6 * 7"), 42)
        self.assertEqual(self.driver.execute_script("return document.body.dataset.ready"), "true")

    def fill(self, field, text):
        element = self.by_id(field)
        element.clear()
        element.send_keys(text)

    def filter(self, text):
        """Filters the tree; waits until the page has said what matched."""
        self.driver.execute_script("document.getElementById('filter-result').textContent = ''")
        self.fill("filter", text)
        WebDriverWait(self.driver, HANG).until(lambda d: self.by_id("filter-result").text)

    def set_value(self, field, text):
        """Sets a field as typing would, for text that send_keys cannot type
        (lone surrogates) or that would take long to."""
        self.driver.execute_script(
            "const e = document.getElementById(arguments[0]); e.value = arguments[1];"
            "e.dispatchEvent(new Event('input'));", field, text)

    def download(self, button):
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.by_id(button).click()
        # Chromium may name the file before it has written it: wait until the
        # download is whole (no partial file left, the size the same twice).
        deadline = time.time() + HANG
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

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def configs(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#tree > details")

    def summary(self, element):
        return element.find_element(By.TAG_NAME, "summary").text

    def tool_edit(self, source, change):
        """The tool's export of `source`, changed by `change`, imported again:
        the bytes of the same edit made through the tool."""
        exported = json.loads(tool("export", source).stdout)
        change(exported)
        target = os.path.join(self.work, "expected.cvc")
        result = tool("import", "-", "-o", target, stdin=json.dumps(exported))
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.read(target)

    def test_the_tree_lists_what_cvcdb_show_lists(self):
        status = self.open(self.device)
        self.assertIn("564 bytes, 2 Configs, 5 AppRecords, 6 strings", status)
        # A database this small opens expanded, in the order and with the
        # lines of `cvcdb show`.
        shown = tool("show", self.device).stdout.splitlines()
        configs = self.configs()
        self.assertEqual([self.summary(c) for c in configs],
                         ['Config "5.1.400.0" 2 records', 'Config "5.2.1059.0" 3 records'])
        self.assertEqual([line for line in shown if line.startswith("Config")],
                         ['Config "5.1.400.0"', 'Config "5.2.1059.0"'])
        WebDriverWait(self.driver, HANG).until(
            lambda d: len(d.find_elements(By.CSS_SELECTOR, "#tree details details .lines")) == 5)
        lines = []
        for config in configs:
            lines.append(self.summary(config).rsplit(" ", 2)[0])
            for record in config.find_elements(By.CSS_SELECTOR, "details"):
                self.assertTrue(record.get_attribute("open"))
                lines.append("  " + self.summary(record))
                lines += record.find_element(By.CLASS_NAME, "lines").text.split("\n")
        words = lambda line: " ".join(line.split())
        self.assertEqual([words(line) for line in lines], [words(line) for line in shown])
        self.assertIn('second (1): "\\\\windows\\\\mail.exe"', configs[1].text)
        # A filter by appId shows the Configs that hold it, open.
        self.filter("0x80000F9F")
        self.assertEqual(len(self.configs()), 1)
        self.assertEqual(self.summary(self.configs()[0]), 'Config "5.2.1059.0" 1 record of 3 match')
        self.assertTrue(self.configs()[0].get_attribute("open"))

        # A larger database: its Configs a page at a time, closed.
        self.assertIn("300 Configs, 2400 AppRecords, 7200 strings", self.open(self.big))
        self.assertEqual(len(self.configs()), 100)
        self.assertFalse(self.configs()[0].get_attribute("open"))
        self.assertEqual(self.by_id("tree-range").text, "Configs 1 to 100 of 300")
        first = self.summary(self.configs()[0])
        self.by_id("tree-next").click()
        self.assertEqual(self.by_id("tree-range").text, "Configs 101 to 200 of 300")
        self.assertNotEqual(self.summary(self.configs()[0]), first)
        self.filter("5.1.150")
        self.assertEqual(len(self.configs()), 1)
        self.assertTrue(self.configs()[0].get_attribute("open"))

        # The tool's JSON opens as the database that the tool imports from it.
        self.assertIn("564 bytes, 2 Configs", self.open(os.path.join(EXAMPLES, "device.json")))
        self.assertEqual(self.download("download"), self.read(self.device))

    def test_a_config_name_with_quotes_and_backslashes_filters_as_typed(self):
        odd = self.fixture("odd.cvc", self.write_json("odd.json", {"configs": [
            {"name": '5.0 "beta"', "records": [{"appId": 16}]},
            {"name": "5.1 \\rc", "records": [{"appId": 17}]},
            {"name": "6.0", "records": [{"appId": 18}]}]}))
        self.open(odd)
        for typed, expected in (('"beta"', 'Config "5.0 \\"beta\\"" 1 record'),
                                ("\\rc", 'Config "5.1 \\\\rc" 1 record'),
                                ('\\"beta', 'Config "5.0 \\"beta\\"" 1 record')):
            self.filter(typed)
            self.assertEqual(len(self.configs()), 1, typed)
            self.assertEqual(self.summary(self.configs()[0]), expected, typed)

    def test_the_sample_database_is_one_click_away(self):
        self.by_id("sample-open").click()
        self.assertIn("564 bytes, 2 Configs, 5 AppRecords, 6 strings", self.status())
        self.assertEqual(self.download("download"), self.read(self.device))

    def test_a_broken_image_names_the_limit_the_offset_and_the_piece(self):
        status = self.open(self.broken)
        words = tool("inspect", "-q", self.broken).stderr.strip().split(": malformed: ", 1)[1]
        self.assertIn(words, status)
        self.assertIn("(the link at offset 8)", words)
        fault = self.by_id("fault")
        self.assertTrue(fault.is_displayed())
        self.assertIn(words, fault.text)
        self.assertFalse(self.by_id("see").is_displayed())
        self.assertFalse(self.by_id("save").is_displayed())
        # The bytes around the link, the link's own marked.
        hex_view = self.by_id("hex")
        self.assertIn("The bytes around the link at offset 8", hex_view.text)
        self.assertEqual([e.text for e in hex_view.find_elements(By.CLASS_NAME, "link")],
                         ["00", "ff", "ff", "ff"])
        self.assertIn("not reached before the walk stopped", self.by_id("legend").text)
        self.assertNotIn("no link reaches", self.by_id("legend").text)
        # The keyboard reaches the map; the last piece met is where the walk stopped.
        self.by_id("map").send_keys(Keys.END)
        piece = self.by_id("piece").text
        self.assertTrue(piece.startswith('string slot at offset 376, 12 bytes: "Suite"'), piece)
        self.assertIn("The walk stopped after it", piece)
        self.by_id("diagnose").screenshot(os.path.join(OUTPUT, "map-broken.png"))

    def test_the_bytes_a_broken_link_points_at_are_marked_as_such(self):
        self.open(self.shared)
        words = tool("inspect", "-q", self.shared).stderr.strip().split(": malformed: ", 1)[1]
        self.assertEqual(words, "AppRecord block at 452 is named by a second link "
                                "(a shared block or a cycle) (the link at offset 560)")
        self.assertIn(words, self.by_id("fault").text)
        self.assertIn("what that link points at", self.by_id("legend").text)
        marked = [e.text for e in self.by_id("hex").find_elements(By.TAG_NAME, "mark")]
        self.assertEqual(marked, ["%02x" % b for b in self.read(self.shared)[452:480]])

    def test_an_empty_file_is_shorter_than_a_config_block_and_has_no_link(self):
        status = self.open(self.write("empty.cvc", b""))
        self.assertIn("will not load: the image is shorter than one Config block (12 bytes).",
                      status)
        self.assertNotIn("link", status)
        self.assertNotIn("link", self.by_id("fault").text)
        self.assertFalse(self.by_id("hex").is_displayed())

    def test_the_map_and_the_tree_lead_to_each_other(self):
        self.open(self.device)
        self.assertEqual(self.by_id("summary").text,
                         "564 bytes: 2 Configs, 5 AppRecords, 6 strings; well formed")
        self.by_id("map").send_keys(Keys.ARROW_RIGHT)
        # The first Config of the file is the last that the library loads.
        self.assertEqual(self.by_id("piece").text,
                         "Config at offset 0, 12 bytes: records=56 name=12 next=400. "
                         "In the tree: Config 2")
        self.by_id("map").send_keys(Keys.ARROW_RIGHT)
        self.assertTrue(self.by_id("piece").text.startswith(
            'name slot at offset 12, 22 bytes: "5.2.1059.0", then 22 bytes of slot padding'))
        for _ in range(7):
            self.by_id("map").send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(self.by_id("piece").text, 'string slot at offset 180, 36 bytes: '
                         '"\\\\windows\\\\mail.exe", then 36 bytes of slot padding. '
                         "In the tree: Config 2, record 1, second string 1")
        self.by_id("piece-in-tree").click()
        found = self.driver.find_element(By.CSS_SELECTOR, "#tree .found")
        self.assertEqual(self.summary(found), "app 0x00000010 features 0x00000003")
        self.assertIn("mail.exe", found.text)
        # From the tree to the map: a record's bytes.
        record = self.configs()[0].find_elements(By.CSS_SELECTOR, "details")[1]
        record.find_element(By.XPATH, ".//button[text()='Show its bytes']").click()
        self.assertTrue(self.by_id("piece").text.startswith(
            "AppRecord at offset 536, 28 bytes: appId=0x00000040"), self.by_id("piece").text)
        self.by_id("diagnose").screenshot(os.path.join(OUTPUT, "map-good.png"))
        self.driver.save_screenshot(os.path.join(OUTPUT, "page-1280x800.png"))

    def test_the_picture_of_the_page_with_a_database_open(self):
        # The picture in docs/page.md (scripts/web-test.sh copies it there):
        # the example database open, its tree, the map with a piece pointed
        # at and the answer of a query, each checked before it is taken.
        self.open(self.device)
        self.assertEqual(len(self.configs()), 2)
        self.by_id("map").send_keys(Keys.ARROW_RIGHT)
        self.assertTrue(self.by_id("piece").text.startswith("Config at offset 0, 12 bytes"))
        self.fill("latest-id", "0x10")
        self.fill("latest-major", "")
        self.by_id("latest-form").submit()
        self.assertEqual(self.by_id("answer").text,
                         tool("latest", "0x10", self.device).stdout.strip())
        # The whole page in one picture, from its top, at the width of a
        # desktop window.
        self.driver.execute_script("document.activeElement.blur()")
        for _ in range(3):
            missing = self.driver.execute_script(
                "return document.documentElement.scrollHeight - window.innerHeight")
            if missing <= 0:
                break
            size = self.driver.get_window_size()
            self.driver.set_window_size(1280, min(size["height"] + missing, 4000))
        self.driver.execute_script("window.scrollTo(0, 0)")
        self.driver.save_screenshot(os.path.join(OUTPUT, "page-open.png"))

    def test_a_large_map_zooms(self):
        self.open(self.big)
        self.assertEqual(self.by_id("zoom-range").text, "the whole image")
        size = os.path.getsize(self.big)
        self.by_id("zoom-in").click()
        self.by_id("zoom-in").click()
        shown = self.by_id("zoom-range").text.split()
        self.assertEqual(shown[0], "bytes")
        self.assertAlmostEqual(int(shown[3]) - int(shown[1]), size / 16, delta=1)
        # The bytes of a record far into the file bring the map to them.
        self.filter("5.0.7.0")
        WebDriverWait(self.driver, HANG).until(
            lambda d: self.configs() and self.configs()[0].find_elements(By.TAG_NAME, "button"))
        self.configs()[0].find_element(By.XPATH, "./button[text()='Show its bytes']").click()
        piece = self.by_id("piece").text
        self.assertTrue(piece.startswith("Config at offset "), piece)
        offset = int(piece.split()[3].rstrip(","))
        shown = self.by_id("zoom-range").text.split()
        self.assertLessEqual(int(shown[1]), offset)
        self.assertLess(offset, int(shown[3]))
        self.by_id("zoom-all").click()
        self.assertEqual(self.by_id("zoom-range").text, "the whole image")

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
        # Identifiers are read as the tool reads them: " 16" is not one.
        self.fill("rom-id", " 16")
        self.by_id("rom-form").submit()
        self.assertEqual(self.by_id("answer").text, 'appId " 16" is not a decimal or 0x hex number')
        self.fill("rom-id", "0x000000010")
        self.by_id("rom-form").submit()
        self.assertEqual(self.by_id("answer").text, tool("rominfo", "0x10", self.device).stdout.strip())
        # Each appId input says what it asks.
        labels = [self.driver.find_element(By.CSS_SELECTOR, "label[for=%s]" % i).text
                  for i in ("latest-id", "rom-id", "remove-id")]
        self.assertEqual(labels, ["appId whose latest version to find",
                                  "appId whose ROM information to read",
                                  "appId whose empty records to remove"])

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
        WebDriverWait(self.driver, HANG).until(
            lambda d: self.by_id("edit-result").text == "merged update.cvc into the database")
        self.assertEqual(tool("merge", self.update, "--into", expected).returncode, 0)
        # Again: nothing changes, and nothing is written (the download below
        # holds the Configs in the order of one merge).
        self.driver.execute_script("document.getElementById('edit-result').textContent = ''")
        self.by_id("merge-form").submit()
        WebDriverWait(self.driver, HANG).until(lambda d: self.by_id("edit-result").text)
        self.assertEqual(self.by_id("edit-result").text, "nothing to merge: the database already "
                         "holds all that update.cvc holds; nothing was written")
        self.assertEqual(tool("merge", self.update, "--into", expected).returncode, 1)

        self.fill("remove-id", "0x41")
        self.fill("remove-major", "5")
        self.by_id("remove-form").submit()
        removed = tool("remove", "0x41", "5", "--into", expected)
        self.assertEqual(removed.returncode, 0)
        self.assertEqual(self.by_id("edit-result").text, removed.stdout.strip())
        self.assertEqual(self.download("download"), self.read(expected))

        # A record's features and strings, against the tool's import of the same JSON.
        self.fill("record-features", "0x7")
        self.fill("record-first", "one\ntwo")
        self.by_id("record-form").submit()
        self.assertEqual(self.by_id("edit-result").text, "Saved.")

        def change(exported):
            record = exported["configs"][-1]["records"][0]
            record.update({"features": 7, "first": ["one", "two"], "firstCount": 2})
        self.assertEqual(self.download("download"), self.tool_edit(expected, change))
        with open(os.path.join(self.work, "expected.cvc"), "rb") as f:
            edited = self.write("edited.cvc", f.read())
        self.assertEqual(self.download("download-json").decode(), tool("export", edited).stdout)

    def test_a_record_edit_changes_exactly_what_was_typed(self):
        paths = self.fixture("paths.cvc", self.write_json("paths.json", {"configs": [
            {"name": "5.2.1059.0", "records": [
                {"appId": 16, "features": 3, "first": ["5.2 ROM", "", "Mail"],
                 "second": ["\\windows\\mail.exe", '"quoted"', "two\nlines",
                            {"utf16": [0x61, 0xD800]},
                            "tab\there", "line\u2028separator", ""]},
                {"appId": 32, "first": ["\\windows\\other.dll", ""], "second": [""]}]},
            {"name": "5.1.400.0", "records": [{"appId": 16, "first": ["\\\\server\\share"]}]}]}))
        self.open(paths)
        # The tree lists "5.1.400.0" first; the record is in the second Config.
        self.fill("record-config", "2")
        self.by_id("record-load").click()
        self.assertEqual(self.by_id("record-which").text,
                         'Config "5.2.1059.0", record 1 of 2: app 0x00000010')
        second = self.by_id("record-second").get_attribute("value").split("\n")
        self.assertEqual(second, ["\\windows\\mail.exe", '"\\"quoted\\""', '"two\\u000Alines"',
                                  '"a\\uD800"', '"tab\\u0009here"', '"line\\u2028separator"', '""'])
        self.assertEqual(self.by_id("record-first").get_attribute("value").split("\n"),
                         ["5.2 ROM", '""', "Mail"])
        # A device path edited as it stands; everything else untouched.
        self.set_value("record-second", "\n".join(["\\windows\\inbox.exe"] + second[1:]))
        self.by_id("record-form").submit()
        self.assertEqual(self.by_id("edit-result").text, "Saved.")

        def inbox(exported):
            exported["configs"][0]["records"][0]["second"][0] = "\\windows\\inbox.exe"
        self.assertEqual(self.download("download"), self.tool_edit(paths, inbox))
        # Nothing changed, as written another way: nothing is written.
        self.set_value("record-features", "3")
        self.by_id("record-form").submit()
        self.assertEqual(self.by_id("edit-result").text,
                         "nothing in the record changed; nothing was written")
        self.assertEqual(self.download("download"), self.tool_edit(paths, inbox))

        # A line inserted above the others: its count follows the list.
        first = self.by_id("record-first").get_attribute("value")
        self.set_value("record-first", "\\new\\first.txt\n" + first)
        self.assertEqual(self.by_id("record-first-count").get_attribute("value"), "4")
        self.by_id("record-form").submit()
        self.assertEqual(self.by_id("edit-result").text, "Saved.")

        def inserted(exported):
            inbox(exported)
            record = exported["configs"][0]["records"][0]
            record["first"].insert(0, "\\new\\first.txt")
            record["firstCount"] = 4
        self.assertEqual(self.download("download"), self.tool_edit(paths, inserted))

        # A count below its list would drop the strings past it: refused.
        self.set_value("record-first-count", "1")
        self.by_id("record-form").submit()
        self.assertEqual(self.by_id("edit-result").text,
                         "The first count 1 is less than the 4 first strings, and a save writes "
                         "only as many strings as the count; raise the count or remove lines.")
        self.assertEqual(self.download("download"), self.tool_edit(paths, inserted))
        self.set_value("record-first-count", "4")

        # A quoted line that is not one is refused; what was typed stays.
        typed = '"open\n' + self.by_id("record-second").get_attribute("value")
        self.set_value("record-second", typed)
        self.by_id("record-form").submit()
        self.assertEqual(self.by_id("edit-result").text,
                         "Line 1 of the second strings: a line that begins with a quote is a "
                         "quoted string and ends with one.")
        self.assertEqual(self.by_id("record-second").get_attribute("value"), typed)
        self.assertEqual(self.download("download"), self.tool_edit(paths, inserted))
        expected = self.write("inserted.cvc", self.tool_edit(paths, inserted))
        self.assertEqual(self.download("download-json").decode(), tool("export", expected).stdout)

    def test_a_removal_that_leaves_no_config_offers_nothing_to_download(self):
        lone = self.fixture("lone.cvc", self.write_json("lone.json", {"configs": [
            {"name": "5.0.0.0", "records": [{"appId": 16}]}]}))
        self.open(lone)
        self.fill("remove-id", "0x10")
        self.fill("remove-major", "5")
        self.by_id("remove-form").submit()
        self.assertIn("a device would delete its database file", self.status())
        self.assertFalse(self.by_id("save").is_displayed())
        self.assertFalse(self.by_id("edit").is_displayed())
        # As the tool, which deletes the file.
        copy = self.copy(lone)
        self.assertEqual(tool("remove", "0x10", "5", "--into", copy).returncode, 0)
        self.assertFalse(os.path.exists(copy))

    def test_a_failed_open_leaves_nothing_to_save_under_its_name(self):
        self.open(self.device)
        self.assertTrue(self.by_id("save").is_displayed())
        for name, data in (("bad.json", b'{"configs": [{"name": 5}]}'),
                           ("empty.json", b'{"configs": []}'),
                           ("broken.cvc", self.read(self.broken))):
            status = self.open(self.write(name, data))
            self.assertRegex(status, "^%s (was not opened|will not load)" % name)
            self.assertFalse(self.by_id("save").is_displayed(), name)
            self.assertFalse(self.by_id("edit").is_displayed(), name)
            self.assertFalse(self.by_id("see").is_displayed(), name)
            self.assert_answers()
        # And the page goes on: the example opens again.
        self.assertIn("564 bytes, 2 Configs", self.open(self.device))
        self.assertEqual(self.download("download"), self.read(self.device))

    def test_a_3_mb_json_text_opens_and_saves_a_record(self):
        many = {"configs": [{"name": "5.%d.0.0" % c, "records": [
            {"appId": 0x10 + r, "first": ["ROM %d.%d %s" % (c, r, "y" * 100)],
             "second": ["\\windows\\app%d.dll" % r]} for r in range(40)]} for c in range(450)]}
        text = json.dumps(many)
        self.assertGreater(len(text), 3_000_000)
        source = self.write_json("many.json", many)
        status = self.open(source)
        self.assertIn("450 Configs, 18000 AppRecords, 36000 strings", status)
        self.assert_answers()
        database = self.fixture("many.cvc", source)
        self.assertGreater(os.path.getsize(database), 1_300_000)
        self.assertEqual(self.download("download"), self.read(database))
        # A record of it saved: the record alone goes to the module.
        self.set_value("record-second", "\\windows\\changed.dll")
        self.by_id("record-form").submit()
        self.assertEqual(self.by_id("edit-result").text, "Saved.")

        def change(exported):
            exported["configs"][-1]["records"][0]["second"] = ["\\windows\\changed.dll"]
        self.assertEqual(self.download("download"), self.tool_edit(database, change))
        self.assertIn("564 bytes, 2 Configs", self.open(os.path.join(EXAMPLES, "device.json")))
        self.assertEqual(self.download("download"), self.read(self.device))

    def test_files_at_the_build_budget_and_a_16_mb_database_open(self):
        for size in (1 * MIB, 4 * MIB, 8 * MIB):
            path = self.write("budget-%d.cvc" % (size // MIB), budget_image(size))
            self.assertEqual(tool("inspect", "-q", path).returncode, 0)
            nodes = (size - 1112) // 8
            status = self.open(path)
            self.assertIn("%d bytes, 1 Config, 1 AppRecord, %d strings." % (size, nodes), status)
            self.assert_answers()
            # The record's lines say how many strings they leave out; the
            # editor says why it will not take the record.
            config = self.configs()[0]
            self.assertEqual(self.summary(config), 'Config "5.0.0.0" 1 record')
            config.find_element(By.TAG_NAME, "summary").click()
            WebDriverWait(self.driver, HANG).until(
                lambda d: config.find_elements(By.CSS_SELECTOR, "details"))
            record = config.find_element(By.CSS_SELECTOR, "details")
            record.find_element(By.TAG_NAME, "summary").click()
            first = record.find_element(By.CLASS_NAME, "lines").text.split("\n")[0]
            listed = first.count('"') // 2
            self.assertGreater(listed, 0)
            self.assertTrue(first.endswith(" ... and %d more" % (nodes - listed)), first[-80:])
            self.assertIn("more than the editor takes", self.by_id("record-which").text)
            os.remove(path)

        # Strings megabytes long: the lines say how much longer they go on.
        path = self.write("long.cvc", long_string_image(2 * MIB, 100))
        self.assertEqual(tool("inspect", "-q", path).returncode, 0)
        self.assertIn("1 Config, 1 AppRecord, 100 strings.", self.open(path))
        self.assert_answers()
        config = self.configs()[0]
        config.find_element(By.TAG_NAME, "summary").click()
        WebDriverWait(self.driver, HANG).until(
            lambda d: config.find_elements(By.CSS_SELECTOR, "details"))
        lines = config.find_element(By.CLASS_NAME, "lines").get_attribute("textContent")
        self.assertLess(len(lines), 40000)
        self.assertIn(" more bytes)", lines)
        self.assertIn("more than the editor takes", self.by_id("record-which").text)
        os.remove(path)

        # The largest the page opens, whose load would need more memory than
        # a page may have (66 times its size is more than 32 bits hold): said
        # so, and nothing of it is left to edit or download.
        path = self.write("budget-63.cvc", budget_image(63 * MIB))
        status = self.open(path)
        self.assertRegex(status, "^budget-63.cvc (was not loaded: the page ran out of memory"
                                 "|will not load: the image would build more than)")
        self.assertFalse(self.by_id("save").is_displayed())
        self.assertFalse(self.by_id("edit").is_displayed())
        self.assert_answers()
        os.remove(path)

        path = self.write("plain.cvc", plain_image(599185))
        self.assertEqual(os.path.getsize(path), 16 * MIB)
        self.assertEqual(tool("inspect", "-q", path).returncode, 0)
        self.assertIn("16777216 bytes, 1 Config, 599185 AppRecords, 0 strings.", self.open(path))
        self.assert_answers()
        config = self.configs()[0]
        self.assertEqual(self.summary(config), 'Config "5.0.0" 599185 records')
        config.find_element(By.TAG_NAME, "summary").click()
        WebDriverWait(self.driver, HANG).until(
            lambda d: len(config.find_elements(By.CSS_SELECTOR, "details")) == 50)
        self.assertIn("records 1 to 50 of 599185", config.text)
        self.fill("record-pick", "599185")
        self.by_id("record-load").click()
        self.assertEqual(self.by_id("record-which").text,
                         'Config "5.0.0", record 599185 of 599185: app 0x000924A0')
        self.assertEqual(self.by_id("record-features").get_attribute("value"), "0x00092490")
        os.remove(path)
        self.assertIn("564 bytes, 2 Configs", self.open(self.device))

    def test_a_file_over_64_mib_is_refused_with_a_sentence(self):
        huge = os.path.join(self.work, "huge.cvc")
        with open(huge, "wb") as f:
            f.truncate(64 * MIB + 1)
        self.assertIn("larger than the 64 MiB this page opens", self.open(huge))
        os.remove(huge)

    def test_it_reads_well_on_a_phone(self):
        self.driver.set_window_size(390, 844)
        for path in (self.broken, self.device):  # the hex rows too
            self.open(path)
            width = self.driver.execute_script("return document.documentElement.scrollWidth")
            inner = self.driver.execute_script("return window.innerWidth")
            self.assertLessEqual(width, inner, path)
        self.driver.save_screenshot(os.path.join(OUTPUT, "page-390x844.png"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
