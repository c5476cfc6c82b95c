"""The docs checks find what they are for: anchors made as GitHub makes
them, broken links and a README test command that is not CI's."""

import os

import pytest

import docs_check

# Headings and the anchors GitHub gives them.
HEADINGS = [
    ("# Install and play", "install-and-play"),
    ("## Windows (64-bit)", "windows-64-bit"),
    ("## `install.sh` and `uninstall.sh`", "installsh-and-uninstallsh"),
    ("### The last whole run of `scripts/bench`",
     "the-last-whole-run-of-scriptsbench"),
    ("## Linux: X11 against Wayland", "linux-x11-against-wayland"),
    ("## What a target cannot check, and why",
     "what-a-target-cannot-check-and-why"),
    ("## `SDL_VIDEO_DRIVER` and _emphasis_", "sdl_video_driver-and-emphasis"),
    ("## A [linked](other.md) **bold** heading", "a-linked-bold-heading"),
    ("## C++20 — and more", "c20--and-more"),
    ("## Ünïcode Heading", "ünïcode-heading"),
    ("## Closing hashes ##", "closing-hashes"),
]


@pytest.mark.parametrize("heading, anchor", HEADINGS)
def test_a_heading_makes_githubs_anchor(heading, anchor):
    assert docs_check.anchors(heading + "\n") == {anchor}


def test_repeated_headings_are_numbered_and_code_is_no_heading():
    text = "# Pads\n\n```\n# Pads\n```\n\n    # Pads\n\n## Pads\n### Pads\n"
    assert docs_check.anchors(text) == {"pads", "pads-1", "pads-2"}


# A link from README.md, and whether it leads somewhere.
LINKS = [
    ("[a](docs/a.md)", True),
    ("[a](docs/a.md#a-heading)", True),
    ("[a](<docs/a.md#a-heading>)", True),
    ("[a](docs/a.md#a-heading \"title\")", True),
    ("![picture](docs/picture.png)", True),
    ("[folder](docs/)", True),
    ("[top](#readme)", True),
    ("[top](/docs/a.md)", True),
    ("[over\ntwo lines](docs/a.md)", True),
    ("[ref]: docs/a.md", True),
    ('<img src="docs/picture.png">', True),
    ("[web](https://zelvanor.invalid/docs/missing.md)", True),
    ("`[code](docs/missing.md)`", True),
    ("```\n[fenced](docs/missing.md)\n```", True),
    ("[missing](docs/missing.md)", False),
    ("[anchor](docs/a.md#no-such-heading)", False),
    ("[anchor](#no-such-heading)", False),
    ("[licence](LICENSE#section)", False),
    ("[outside](../elsewhere.md)", False),
    ("[ref]: docs/missing.md", False),
    ('<img src="docs/missing.png">', False),
    ("[anchored back](docs/b.md)", True),
    ("[anchored back](docs/b.md#back)", False),
]


@pytest.mark.parametrize("link, leads", LINKS)
def test_a_link_leads_somewhere_or_is_reported(tmp_path, link, leads):
    root = tmp_path / "repository"
    (root / "docs").mkdir(parents=True)
    (root / "README.md").write_text("# Readme\n\n%s\n" % link)
    (root / "docs" / "a.md").write_text("# A heading\n")
    (root / "docs" / "b.md").write_text("# B\n\n[back](../README.md#readme)\n")
    (root / "docs" / "picture.png").write_bytes(b"\x89PNG")
    (root / "LICENSE").write_text("MIT\n")
    problems = docs_check.broken_links(str(root), ["README.md", "docs/b.md"])
    assert problems == [] if leads else len(problems) == 1, problems


README = "# Zelvanor\n\nTo test:\n\n    ./scripts/play\n    %s\n\nThat is all.\n"
# What .ci/run runs, the README's test command, and whether they agree.
COMMANDS = [
    ("#!/usr/bin/env bash\n# CI.\nexec bash scripts/test\n",
     "./scripts/test", True),
    ("#!/usr/bin/env bash\nset -euo pipefail\nscripts/test\n",
     "bash scripts/test", True),
    ("#!/usr/bin/env bash\nexec bash scripts/test\n",
     "./scripts/test --quick", False),
    ("#!/usr/bin/env bash\nexec bash scripts/ci\n", "./scripts/test", False),
    ("#!/usr/bin/env bash\nexec bash scripts/test\n",
     "ctest --preset debug", False),
    ("#!/usr/bin/env bash\nexec bash scripts/test\n", "./scripts/setup",
     False),
    ("#!/usr/bin/env bash\nscripts/setup\nexec bash scripts/test\n",
     "./scripts/test", False),
]


@pytest.mark.parametrize("ci, given, agree", COMMANDS)
def test_the_readme_gives_the_command_ci_runs(tmp_path, ci, given, agree):
    (tmp_path / ".ci").mkdir()
    (tmp_path / ".ci" / "run").write_text(ci)
    (tmp_path / "README.md").write_text(README % given)
    try:
        problems = docs_check.command_problems(str(tmp_path))
    except ValueError as error:
        problems = [str(error)]
    assert (problems == []) == agree, problems


def test_a_second_test_command_in_the_readme_is_reported(tmp_path):
    (tmp_path / ".ci").mkdir()
    (tmp_path / ".ci" / "run").write_text("exec bash scripts/test\n")
    (tmp_path / "README.md").write_text(
        README % "./scripts/test\n    ctest --preset debug -L unit")
    assert len(docs_check.command_problems(str(tmp_path))) == 1
