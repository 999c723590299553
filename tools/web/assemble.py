"""Puts the page together: the style, the module and the page's script
inlined in one index.html, so that it works opened from disk (where a
browser will not fetch a file beside it) and from any static server.
Usage: assemble.py PAGE.html STYLE.css APP.js MODULE.js OUT.html"""
import sys


def main():
    page, style, app, module, out = sys.argv[1:6]
    text = open(page, encoding="utf-8").read()
    parts = {
        "/*STYLE*/": open(style, encoding="utf-8").read(),
        "/*MODULE*/": open(module, encoding="utf-8").read(),
        "/*APP*/": open(app, encoding="utf-8").read(),
    }
    for marker, content in parts.items():
        if marker not in text:
            sys.exit("assemble.py: %s has no %s" % (page, marker))
        # A script may not hold the text that ends it.
        text = text.replace(marker, content.replace("</script", "<\\/script"))
    open(out, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main()
