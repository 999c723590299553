"""Runs the examples of the README and of docs/ and checks that they print
what the text says they print.

In each Markdown file given:
- a ```c block that holds `int main(` is a whole program: it is compiled
  as C99 against this build (warnings are errors) and run;
- a ```python block that imports cvcdb is run with this build's package
  and library;
- a ```console block is a session: each `$ ` line runs in sh, and the lines
  up to the next `$ ` line are its output (standard output and error), a
  line `...` standing for any lines and a line that ends in `...` for any
  line that begins so.
A ```text block right after a program's block is what the program prints.
Of a man page (FILE.1), the EXAMPLES run as one shell script, with the
installed examples' folder standing for examples/: each command must
succeed, `cvcdb diff` with 0 or 1 (the databases differ).
Every block runs in a fresh folder of its own that holds a copy of
examples/ and device.cvc, examples/device.json imported; ```sh blocks are
shown commands, never run here.

Usage: doc_examples.py SOURCE_DIR TOOL LIBRARY INCLUDE_DIR... -- FILE.md...
Environment: CVCDB_DOCS_SANITIZE, the sanitizers of the build (C programs
get them; Python blocks are skipped, since Python would need their runtime);
CC and CXX, the build's compilers.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 120


def blocks(text):
    """(info, body, line) of each fenced block."""
    found = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        match = re.match(r"^```(\w*)\s*$", lines[i])
        if match:
            start = i
            i += 1
            body = []
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            found.append((match.group(1), "\n".join(body) + "\n", start + 1))
        i += 1
    return found


def matches(expected, actual):
    """Whether the output lines fit the expected lines, `...` any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[at:]) for at in range(len(actual) + 1))
    line = expected[0]
    fits = line == actual[0] if actual else False
    if actual and line.endswith("...") and len(line) > 3:  # a line that begins so
        fits = actual[0].startswith(line[:-3])
    return fits and matches(expected[1:], actual[1:])


class Runner:
    def __init__(self, source, tool, library, includes):
        self.source = source
        self.tool = tool
        self.library = library
        self.includes = includes
        self.sanitize = os.environ.get("CVCDB_DOCS_SANITIZE", "")
        self.top = tempfile.mkdtemp(prefix="cvcdb-docs-")
        self.count = 0
        self.failures = []

    def folder(self):
        self.count += 1
        folder = os.path.join(self.top, "block%d" % self.count)
        shutil.copytree(os.path.join(self.source, "examples"), os.path.join(folder, "examples"))
        subprocess.run([self.tool, "import", "examples/device.json", "-o", "device.cvc"],
                       cwd=folder, check=True, timeout=TIMEOUT)
        return folder

    def env(self):
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(self.tool) + os.pathsep + env.get("PATH", "")
        env["PYTHONPATH"] = os.path.join(self.source, "python")
        env["CVCDB_LIBRARY"] = self.library
        env["LC_ALL"] = "C.UTF-8"
        env.pop("CVCDB_DOCS_SANITIZE", None)
        return env

    def fail(self, where, message):
        self.failures.append("%s: %s" % (where, message))
        print("FAIL %s: %s" % (where, message))

    def check_output(self, where, output, expected):
        if expected is not None and output != expected:
            self.fail(where, "printed\n%s\ninstead of\n%s" % (output, expected))
            return False
        return True

    def c_program(self, where, body, expected):
        folder = self.folder()
        with open(os.path.join(folder, "program.c"), "w") as out:
            out.write(body)
        sanitize = ["-fsanitize=" + self.sanitize] if self.sanitize else []
        compile_c = [os.environ.get("CC", "cc"), "-std=c99", "-pedantic", "-Wall", "-Wextra",
                     "-Werror", "-c", "program.c", "-o", "program.o"] + sanitize
        compile_c += ["-I" + include for include in self.includes]
        # Linked as the build links: the sanitizers' runtime of a C++
        # library comes with the C++ driver.
        linker = os.environ.get("CXX", "c++") if self.sanitize else os.environ.get("CC", "cc")
        link = [linker, "program.o", "-o", "program", self.library,
                "-Wl,-rpath," + os.path.dirname(self.library)] + sanitize
        for command in (compile_c, link):
            built = subprocess.run(command, cwd=folder, capture_output=True, text=True,
                                   timeout=TIMEOUT)
            if built.returncode != 0:
                self.fail(where, "does not build:\n" + built.stderr)
                return
        self.run_program(where, [os.path.join(folder, "program")], folder, expected)

    def python_program(self, where, body, expected):
        if self.sanitize:
            print("skip %s: Python would need the sanitizers' runtime" % where)
            return
        folder = self.folder()
        with open(os.path.join(folder, "program.py"), "w") as out:
            out.write(body)
        self.run_program(where, ["/usr/bin/python3", "-B", "program.py"], folder, expected)

    def run_program(self, where, command, folder, expected):
        done = subprocess.run(command, cwd=folder, env=self.env(), capture_output=True,
                              text=True, timeout=TIMEOUT)
        if done.returncode != 0:
            self.fail(where, "exits with %d:\n%s%s" % (done.returncode, done.stdout, done.stderr))
            return
        if self.check_output(where, done.stdout, expected):
            print("ok   %s" % where)

    def console(self, where, body):
        folder = self.folder()
        sessions = []
        for line in body.rstrip("\n").split("\n"):
            if line.startswith("$ "):
                sessions.append((line[2:], []))
            elif sessions:
                sessions[-1][1].append(line)
            else:
                self.fail(where, "output before the first command: " + line)
                return
        for command, expected in sessions:
            # "cmd  # why" is a comment to sh as to the reader.
            done = subprocess.run(["sh", "-c", command], cwd=folder, env=self.env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  timeout=TIMEOUT)
            actual = done.stdout.rstrip("\n").split("\n") if done.stdout else []
            if not matches(expected, actual):
                self.fail(where, "$ %s\nprinted (exit %d)\n%s\ninstead of\n%s" % (
                    command, done.returncode, "\n".join(actual), "\n".join(expected)))
                return
        print("ok   %s (%d commands)" % (where, len(sessions)))

    def man_page(self, path):
        with open(path, encoding="utf-8") as source:
            text = source.read()
        where = "%s EXAMPLES" % os.path.relpath(path, self.source)
        section = text[text.index("\n.SH EXAMPLES\n"):]
        section = section[:section.index("\n.SH ", 1)]
        script = section[section.index("\n.nf\n") + 5:section.index("\n.fi")]
        for escaped, plain in ((r"\-", "-"), (r"\(aq", "'"), (r"\e", "\\")):
            script = script.replace(escaped, plain)
        script = script.replace("/usr/share/doc/cvcdb/examples", "examples")
        lines = [line + " || [ $? -eq 1 ]" if line.startswith("cvcdb diff ") else line
                 for line in script.split("\n")]
        folder = self.folder()
        done = subprocess.run(["sh", "-eu", "-c", "\n".join(lines)], cwd=folder, env=self.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=TIMEOUT)
        if done.returncode != 0:
            self.fail(where, "exits with %d:\n%s" % (done.returncode, done.stdout))
        else:
            print("ok   %s (%d commands)" % (where, len(lines)))

    def document(self, path):
        if path.endswith(".1"):
            self.man_page(path)
            return
        with open(path, encoding="utf-8") as source:
            found = blocks(source.read())
        name = os.path.relpath(path, self.source)
        for index, (info, body, line) in enumerate(found):
            where = "%s:%d" % (name, line)
            following = found[index + 1] if index + 1 < len(found) else None
            expected = following[1] if following and following[0] == "text" else None
            if info == "c" and "int main(" in body:
                self.c_program(where, body, expected)
            elif info == "python" and re.search(r"^import cvcdb$", body, re.M):
                self.python_program(where, body, expected)
            elif info == "console":
                self.console(where, body)


def main(argv):
    split = argv.index("--")
    source, tool, library, *includes = argv[1:split]
    runner = Runner(os.path.abspath(source), os.path.abspath(tool), os.path.abspath(library),
                    [os.path.abspath(include) for include in includes])
    try:
        for path in argv[split + 1:]:
            runner.document(path)
    finally:
        shutil.rmtree(runner.top, ignore_errors=True)
    if runner.count == 0:
        print("no example found")
        return 1
    if runner.failures:
        print("%d example(s) failed" % len(runner.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
