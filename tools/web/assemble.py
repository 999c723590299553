"""Puts the page together: the style, the module, the worker's script, the
page's script and the sample database (the tool's JSON of the examples'
device database) inlined in one index.html, so that it works opened from
disk (where a browser will not fetch a file beside it) and from any static
server. The page's script is its parts, in order, in one function. The
module and the worker's script are kept as text, which the page makes
into its Web Worker. The page's Content-Security-Policy allows only the
page's own script and style, by their hashes, WebAssembly, and the worker
made from the page's text.
Usage: assemble.py PAGE.html STYLE.css MODULE.js WORKER.js SAMPLE.json OUT.html PART.js..."""
import base64
import hashlib
import re
import sys


def inline(text):
    """A script's or style's text as it may stand in the page: no text that ends it."""
    return text.replace("</script", "<\\/script").replace("</style", "<\\/style")


def digest(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def main():
    page, style, module, worker, sample, out = sys.argv[1:7]
    parts = sys.argv[7:]
    read = lambda path: open(path, encoding="utf-8").read()
    text = read(page)
    app = '"use strict";\n(function () {\n' + "\n".join(read(p) for p in parts) + "\n})();\n"
    pieces = {
        "/*STYLE*/": inline(read(style)),
        "/*MODULE*/": inline(read(module)),
        "/*WORKER*/": inline(read(worker)),
        "/*APP*/": inline(app),
        "/*SAMPLE*/": inline(read(sample)),
    }
    pieces["/*CSP*/"] = ("default-src 'none'; script-src %s 'wasm-unsafe-eval'; worker-src blob:; "
                         "style-src %s; base-uri 'none'" % (digest(pieces["/*APP*/"]),
                                                            digest(pieces["/*STYLE*/"])))
    for marker in pieces:
        if marker not in text:
            sys.exit("assemble.py: %s has no %s" % (page, marker))
    # One pass, so that no part's text is taken for a marker.
    pattern = "|".join(re.escape(marker) for marker in pieces)
    text = re.sub(pattern, lambda m: pieces[m.group(0)], text)
    open(out, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main()
