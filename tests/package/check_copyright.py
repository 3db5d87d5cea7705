"""Checks a Debian copyright file in the machine-readable format (DEP-5).

usage: check_copyright.py FILE

Fails, saying why, when the file does not parse strictly, names an unknown format, has
no Files paragraph, or names a licence whose text is neither in its Files paragraph nor
in a License paragraph of its own.
"""
import sys
import warnings

from debian.copyright import Copyright

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def problems(path):
    with open(path, encoding="utf-8") as f, warnings.catch_warnings():
        # python-debian warns, rather than fails, on much of what is malformed.
        warnings.simplefilter("error")
        try:
            copyright = Copyright(f, strict=True)
        except Exception as e:  # noqa: BLE001 - any parse failure is the finding
            return [f"does not parse: {e}"]
    found = []
    if copyright.header.format != FORMAT:
        found.append(f"Format is {copyright.header.format!r}, not {FORMAT!r}")
    files = list(copyright.all_files_paragraphs())
    if not files:
        found.append("no Files paragraph")
    texts = {p.license.synopsis for p in copyright.all_license_paragraphs() if p.license.text}
    for paragraph in files:
        licence = paragraph.license
        if licence is None:
            found.append(f"Files {' '.join(paragraph.files)}: no License")
        elif not paragraph.copyright:
            found.append(f"Files {' '.join(paragraph.files)}: no Copyright")
        elif not licence.text and licence.synopsis not in texts:
            found.append(f"Files {' '.join(paragraph.files)}: no text of {licence.synopsis}")
    return found


def main():
    found = problems(sys.argv[1])
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
