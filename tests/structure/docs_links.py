"""Every link and picture of the README and the guides it links leads somewhere: the file
exists (relative to the page), and a #fragment names a heading of the page it points to, as
GitHub makes heading anchors. Fails listing every link that does not."""
import re
import sys
from pathlib import Path

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def anchors(page):
    """The anchors of a Markdown page's headings (lower case, punctuation dropped, spaces to
    hyphens, repeats numbered), code blocks left out."""
    seen, found, fenced = {}, set(), False
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
        if fenced or not re.match(r"#{1,6} ", line):
            continue
        slug = re.sub(r"[^\w\- ]", "", line.lstrip("#").strip().lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found


def links(page):
    text = page.read_text(encoding="utf-8")
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)   # no links in code blocks
    text = re.sub(r"^(?:    |\t).*$", "", text, flags=re.M)       # nor in indented ones
    return LINK.findall(text)


def broken(top):
    pages = [top / "README.md"]
    bad, checked = [], set()
    while pages:
        page = pages.pop()
        if page in checked:
            continue
        checked.add(page)
        for target in links(page):
            if re.match(r"[a-z]+:", target):  # http:, https:, mailto: are not looked up
                continue
            path, _, fragment = target.partition("#")
            dest = (page.parent / path).resolve() if path else page
            where = f"{page.relative_to(top)}: {target}"
            if not dest.exists():
                bad.append(f"{where} (no such file)")
                continue
            if fragment and dest.suffix == ".md" and fragment not in anchors(dest):
                bad.append(f"{where} (no such heading)")
            if dest.suffix == ".md" and top in dest.parents:
                pages.append(dest)
    return checked, bad


def main():
    top = Path(sys.argv[1]).resolve()
    checked, bad = broken(top)
    for line in bad:
        print("broken link:", line)
    print(f"{len(checked)} pages checked, {len(bad)} broken links")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
