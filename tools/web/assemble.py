"""Puts the page together: the style, the module, the page's script and
the sample database (the tool's JSON of the examples' device database)
inlined in one index.html, so that it works opened from disk (where a
browser will not fetch a file beside it) and from any static server.
Usage: assemble.py PAGE.html STYLE.css APP.js MODULE.js SAMPLE.json OUT.html"""
import re
import sys


def main():
    page, style, app, module, sample, out = sys.argv[1:7]
    text = open(page, encoding="utf-8").read()
    parts = {
        "/*STYLE*/": open(style, encoding="utf-8").read(),
        "/*MODULE*/": open(module, encoding="utf-8").read(),
        "/*APP*/": open(app, encoding="utf-8").read(),
        "/*SAMPLE*/": open(sample, encoding="utf-8").read(),
    }
    for marker in parts:
        if marker not in text:
            sys.exit("assemble.py: %s has no %s" % (page, marker))
    # One pass, so that no part's text is taken for a marker. A script may
    # not hold the text that ends it.
    pattern = "|".join(re.escape(marker) for marker in parts)
    text = re.sub(pattern, lambda m: parts[m.group(0)].replace("</script", "<\\/script"), text)
    open(out, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main()
