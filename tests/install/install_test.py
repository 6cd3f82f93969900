#!/usr/bin/env python3
"""Installs kavsite from a build into a scratch DESTDIR and makes its .deb,
then checks what a user gets: the program runs, the man page documents every
option the help text lists, the bash completion completes option names and
paths, and the package holds the same files.

    install_test.py --build BUILD_DIR --work SCRATCH_DIR
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

ARGS = None
PREFIX = "/usr"


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


def help_options(kavsite):
    """Option names of the help text's option table ("serve[=PORT]" -> "serve")."""
    names = []
    for line in run([kavsite, "--help"]).stdout.splitlines():
        match = re.match(r"^  (\w+)", line)
        if match:
            names.append(match.group(1))
    return names


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = os.path.join(ARGS.work, "destdir")
        shutil.rmtree(cls.root, ignore_errors=True)
        env = dict(os.environ, DESTDIR=cls.root)
        run(["cmake", "--install", ARGS.build, "--prefix", PREFIX], env=env)
        cls.bin = cls.root + PREFIX + "/bin/kavsite"
        cls.man = cls.root + PREFIX + "/share/man/man1/kavsite.1"
        cls.completion = cls.root + PREFIX + "/share/bash-completion/completions/kavsite"

    def test_program_runs(self):
        self.assertTrue(os.access(self.bin, os.X_OK))
        self.assertRegex(run([self.bin, "--version"]).stdout, r"^kavsite \d+\.\d+\.\d+\n$")

    def test_man_page_lists_every_option(self):
        with open(self.man) as f:
            man = f.read()
        self.assertTrue(man.startswith(".TH KAVSITE 1 "))
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"):
            self.assertIn("\n.SH %s\n" % section, man)
        documented = re.findall(r"^\.B (\w+)", man, re.M)
        options = help_options(self.bin)
        self.assertGreater(len(options), 5)
        self.assertEqual(documented[1:], options)  # the first .B is the synopsis
        # Every option's description made it too: the man page holds each
        # word of the help text's option table, in order.
        help_text = run([self.bin, "--help"]).stdout
        table = " ".join(l.strip() for l in help_text.splitlines() if l.startswith("  "))
        plain = re.sub(r"\\-", "-", re.sub(r"^\.(TP|B )", "", man, flags=re.M))
        words = iter(plain.split())
        for word in table.split():
            self.assertIn(word, words, "man page lost '%s' of the help text" % word)
        if shutil.which("groff"):
            rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", self.man],
                                      capture_output=True, text=True)
            self.assertEqual(rendered.stderr, "")

    def complete(self, words, cwd):
        """Completions bash offers for the command line `words` (last word is
        the one being completed), as COMP_WORDS splits it at '='."""
        script = """
            source "$1"; shift
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            _kavsite
            printf '%s\\n' "${COMPREPLY[@]}"
        """
        out = run(["bash", "-c", script, "bash", self.completion] + words, cwd=cwd).stdout
        return sorted(l for l in out.splitlines() if l)

    def test_bash_completion(self):
        scratch = os.path.join(ARGS.work, "completion")
        os.makedirs(os.path.join(scratch, "docs"), exist_ok=True)
        open(os.path.join(scratch, "dates.txt"), "w").close()
        self.assertEqual(self.complete(["kavsite", "ro"], scratch), ["root_p="])
        self.assertIn("deploy", self.complete(["kavsite", "d"], scratch))
        self.assertIn("serve", self.complete(["kavsite", "s"], scratch))
        # A path option completes file names after the "=".
        self.assertEqual(self.complete(["kavsite", "targ_p", "=", "d"], scratch), ["dates.txt", "docs"])
        self.assertEqual(self.complete(["kavsite", "--root_p", "=", ""], scratch), ["dates.txt", "docs"])
        # Other values are not guessed.
        self.assertEqual(self.complete(["kavsite", "threads", "=", ""], scratch), [])


class Package(unittest.TestCase):
    def test_deb_holds_the_installed_files(self):
        out = os.path.join(ARGS.work, "package")
        shutil.rmtree(out, ignore_errors=True)
        run(["cpack", "--config", os.path.join(ARGS.build, "CPackConfig.cmake"), "-B", out])
        debs = glob.glob(os.path.join(out, "*.deb"))
        self.assertEqual(len(debs), 1)
        files = run(["dpkg-deb", "-c", debs[0]]).stdout
        for path in ("./usr/bin/kavsite", "./usr/share/man/man1/kavsite.1",
                     "./usr/share/bash-completion/completions/kavsite"):
            self.assertIn(path + "\n", files)
        self.assertEqual(run(["dpkg-deb", "-f", debs[0], "Package"]).stdout.strip(), "kavsite")
        self.assertRegex(run(["dpkg-deb", "-f", debs[0], "Depends"]).stdout, r"libc6")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)
