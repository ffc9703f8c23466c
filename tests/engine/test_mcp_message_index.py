"""The MCP server's reading of the program's message-search index: the same
statements as the program's search, the trust rule, and the query forms."""

import os
import shutil
import sys
import tempfile
import unittest

from connections_fixtures import ENGINE_DIR
from import_fixtures import program_statement

sys.path.insert(0, ENGINE_DIR)

from mnemora_connections import message_index  # noqa: E402

INDEX_SOURCE = os.path.join("Mnemora", "archive", "MNMessageSearchIndex.cpp")


class Statements(unittest.TestCase):
    def test_the_server_runs_the_programs_statements(self):
        for name, statement in (("messagesByTrigram", message_index.MESSAGES_BY_TRIGRAM),
                                ("messagesByTrigrams", message_index.MESSAGES_BY_TRIGRAMS),
                                ("messagesByTexts", message_index.MESSAGES_BY_TEXTS)):
            self.assertEqual(statement, program_statement(name, INDEX_SOURCE), name)

    def test_query_forms(self):
        self.assertEqual(message_index.match_expression("żółć"), '"żół" AND "ółć"')
        self.assertEqual(message_index.match_expression('a"bc'), '"a""b" AND """bc"')
        self.assertEqual(message_index.match_expression("aaaa"), '"aaa"')
        self.assertIsNone(message_index.match_expression("ab"))
        long = "".join(chr(0x4E00 + k) for k in range(40))
        terms = message_index.match_expression(long).split(" AND ")
        self.assertEqual(len(terms), message_index.MAX_TERMS)
        self.assertEqual((terms[0], terms[-1]), ('"%s"' % long[:3], '"%s"' % long[-3:]))
        self.assertEqual(message_index.glob_pattern("a*b?c[d]"), "*a[*]b[?]c[[]d]*")
        for needle, served in (("ab", True), ("a\0b", False), ("a\uffffb", False), ("", False)):
            self.assertEqual(message_index.can_serve(needle), served, repr(needle))


class Trust(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mnemora-index-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.index = os.path.join(self.folder, message_index.INDEX_NAME)
        self.check = os.path.join(self.folder, message_index.CHECK_NAME)

    def write(self, path, data):
        with open(path, "wb") as out:
            out.write(data)

    def vouch(self):
        self.write(self.check, message_index.check_record(os.lstat(self.index)).encode("ascii"))

    def test_trusted_only_while_the_file_is_as_its_check_record_says(self):
        self.assertFalse(message_index.trusted(self.folder))
        self.write(self.index, b"an index")
        self.assertFalse(message_index.trusted(self.folder))
        self.vouch()
        self.assertTrue(message_index.trusted(self.folder))
        with open(self.check, "rb") as handle:
            fields = handle.read().decode("ascii").split()
        info = os.lstat(self.index)
        self.assertEqual(fields, ["mnemora-search-index-check", "1", str(info.st_dev), str(info.st_ino),
                                  str(info.st_size), str(info.st_mtime_ns), str(info.st_ctime_ns)])
        # Any write, even one that puts the times back, changes the change time.
        with open(self.index, "r+b") as handle:
            handle.write(b"A")
        os.utime(self.index, ns=(info.st_atime_ns, info.st_mtime_ns))
        self.assertFalse(message_index.trusted(self.folder))
        self.vouch()
        self.assertTrue(message_index.trusted(self.folder))
        # A link in place of the index, or of the record, is never trusted.
        os.rename(self.index, self.index + ".real")
        os.symlink(self.index + ".real", self.index)
        self.vouch()
        self.assertFalse(message_index.trusted(self.folder))
        os.unlink(self.index)
        os.rename(self.index + ".real", self.index)
        self.vouch()
        os.rename(self.check, self.check + ".real")
        os.symlink(self.check + ".real", self.check)
        self.assertFalse(message_index.trusted(self.folder))


if __name__ == "__main__":
    unittest.main()
