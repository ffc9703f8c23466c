"""Damaged and hostile inputs: the streaming JSON reader's refusals, ZIP safety
checks and source file checks. Every refusal writes nothing."""

import io
import os
import stat
import sys
import unittest
import zipfile

from import_fixtures import ENGINE_DIR, ImporterCase, chatgpt_conversation, write_json, write_zip

sys.path.insert(0, ENGINE_DIR)
from mnemora_import import limits  # noqa: E402
from mnemora_import.archive import Inspector  # noqa: E402
from mnemora_import.failure import ImportFailure  # noqa: E402
from mnemora_import.jsonstream import JsonStream  # noqa: E402
from mnemora_import.reader import ExportReader, close_all, plan_sources  # noqa: E402


def elements(text, chunk=3, max_chars=1 << 20):
    stream = JsonStream(io.BytesIO(text.encode("utf-8")), max_record_chars=max_chars, chunk_bytes=chunk)
    values = list(stream.iter_array())
    stream.finish()
    return values


class JsonStreamTest(unittest.TestCase):
    def test_values_across_chunk_boundaries(self):
        text = '\ufeff [ {"a": "x\\"y,]"}, 12345678, -1.5e3, "zażółć", [1, [2]], {}, true, null ]\n'
        for chunk in (1, 2, 3, 7, 1 << 16):
            with self.subTest(chunk=chunk):
                self.assertEqual(elements(text, chunk),
                                 [{"a": 'x"y,]'}, 12345678, -1500.0, "zażółć", [1, [2]], {}, True, None])
        self.assertEqual(elements("[]"), [])

    def test_refusals(self):
        cases = [
            ('[{"a": 1}, {"b": 2}', "incomplete_json_array"),
            ('[{"a": 1}, {"b": ', "incomplete_json_array"),
            ('[{"a": "unterminated', "incomplete_json_array"),
            ('[{"a": 1}', "incomplete_json_array"),
            ("[", "incomplete_json_array"),
            ('[{"a": 1} {"b": 2}]', "invalid_array_separator"),
            ('[{"a": 1};]', "invalid_array_separator"),
            ('[{"a": 1},]', "invalid_array_separator"),
            ('[{"a": 1}] x', "unexpected_trailing_data"),
            ('[{"a": 1}][]', "unexpected_trailing_data"),
            ('[{"a": NaN}]', "nonfinite_json_number"),
            ('[{"a": -Infinity}]', "nonfinite_json_number"),
            ('[{"a": 1e999}]', "nonfinite_json_number"),
            ('[{"a": tru}, 1]', "invalid_json_record"),
            ('[{"a" 1}]', "invalid_json_record"),
            ("[" + "[" * 100000 + "]" * 100000 + "]", "invalid_json_nesting"),
            ('[{"a": "' + "x" * 5000 + '"}]', "conversation_too_large"),
        ]
        for text, code in cases:
            with self.subTest(text=text[:30]):
                with self.assertRaises(ImportFailure) as caught:
                    elements(text, chunk=4, max_chars=2000)
                self.assertEqual(caught.exception.code, code)
        with self.assertRaises(ImportFailure) as caught:
            stream = JsonStream(io.BytesIO(b'["\xff\xfe"]'))
            list(stream.iter_array())
        self.assertEqual(caught.exception.code, "source_unreadable_or_invalid_json")


class SafetyLimitTest(ImporterCase):
    """Each limit of the group "exceeds the app's safety limits", lowered in process."""

    def inspect_in_process(self, path):
        sources = plan_sources([path])
        try:
            reader = ExportReader(Inspector())
            reader.read(sources)
            reader.finish()
        finally:
            close_all(sources)
        return reader.counts

    def test_limits(self):
        chats = [chatgpt_conversation(f"c{i}") for i in range(3)]
        export = write_zip(self.path("e.zip"), {"conversations-000.json": chats[:2],
                                                "conversations-001.json": chats[2:], "user.json": {}})
        self.assertEqual(self.inspect_in_process(export)["conversations"], 3)
        cases = [("MAX_ZIP_ENTRIES", 2, "too_many_zip_entries"),
                 ("MAX_JSON_MEMBERS", 1, "too_many_json_members"),
                 ("MAX_JSON_MEMBER_BYTES", 100, "unsafe_json_member_size"),
                 ("MAX_ZIP_JSON_TOTAL", 2000, "zip_json_total_too_large"),
                 ("MAX_CONVERSATIONS", 2, "too_many_conversations"),
                 ("MAX_TOTAL_NODES", 12, "too_many_total_nodes"),
                 ("MAX_NODES_PER_CONVERSATION", 4, "conversation_too_large"),
                 ("MAX_ZIP_SOURCE_BYTES", 100, "zip_source_too_large")]
        for name, value, code in cases:
            with self.subTest(limit=name):
                saved = getattr(limits, name)
                setattr(limits, name, value)
                try:
                    with self.assertRaises(ImportFailure) as caught:
                        self.inspect_in_process(export)
                finally:
                    setattr(limits, name, saved)
                self.assertEqual(caught.exception.code, code)

    def test_unsafe_data_folder_is_refused(self):
        export = write_zip(self.path("e.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(elsewhere)
        os.makedirs(self.xdg)
        os.symlink(elsewhere, self.data)
        self.import_fails(export, code="unsafe_managed_directory")
        self.assertEqual(os.listdir(elsewhere), [])


class DamagedExportTest(ImporterCase):
    def test_damaged_json_is_refused_with_nothing_written(self):
        good = chatgpt_conversation("c1")
        cases = [
            ("nan.json", '[{"id": "c1", "mapping": {}, "create_time": NaN}]', "nonfinite_json_number"),
            ("cut.json", '[{"id": "c1", "mapping": {}}, {"id":', "incomplete_json_array"),
            ("sep.json", '[{"id": "c1", "mapping": {}} {"id": "c2"}]', "invalid_array_separator"),
            ("tail.json", '[{"id": "c1", "mapping": {}}] {}', "unexpected_trailing_data"),
            ("scalar.json", '[1, 2]', "invalid_array_element"),
        ]
        for name, text, code in cases:
            with self.subTest(name=name):
                self.import_fails(write_json(self.path(name), text), code=code)
                code_inspect, report = self.inspect(self.path(name))
                self.assertEqual(report["error_code"], code)
        zipped = write_zip(self.path("cut.zip"), {"conversations.json": '[{"id": "c1", "mapping": {}}, '})
        self.import_fails(zipped, code="incomplete_json_array")
        wrong = write_zip(self.path("object.zip"), {"conversations.json": {"not": "an array"}})
        self.import_fails(wrong, code="json_array_expected")
        # An unpaired UTF-16 surrogate (escaped in the JSON text) is stored as U+FFFD.
        surrogate = write_json(self.path("surrogate.json"), [dict(good, title="bad \ud800 text")])
        self.assertFalse(os.path.exists(self.data))
        report = self.import_ok(surrogate)
        self.assertEqual(report["added"], 1)
        self.assertEqual(self.catalogue()[0][1], "bad \ufffd text")

    def test_corrupt_zip_data_is_refused(self):
        path = write_zip(self.path("crc.zip"), {"conversations.json": [chatgpt_conversation("c1")]},
                         zipfile.ZIP_STORED)
        with open(path, "r+b") as handle:
            data = handle.read()
            at = data.index(b"question 0")
            handle.seek(at)
            handle.write(b"QUESTION 0")
        self.import_fails(path, code="invalid_archive")
        with open(self.path("trunc.zip"), "wb") as handle:
            handle.write(b"PK\x03\x04" + b"\x00" * 40)
        self.import_fails(self.path("trunc.zip"), code="invalid_archive")
        self.assertFalse(os.path.exists(self.data))


class ZipSafetyTest(ImporterCase):
    def hostile_zip(self, name, info_changes=None, members=None, compression=zipfile.ZIP_DEFLATED):
        path = self.path(name)
        with zipfile.ZipFile(path, "w", compression) as archive:
            archive.writestr("conversations.json", '[' + __import__("json").dumps(chatgpt_conversation("c1")) + ']')
            for member, data, change in members or ():
                info = zipfile.ZipInfo(member)
                info.compress_type = compression
                if change:
                    change(info)
                archive.writestr(info, data)
        return path

    def test_unsafe_members_are_refused(self):
        def link(info):
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            info.create_system = 3

        def fifo(info):
            info.external_attr = (stat.S_IFIFO | 0o644) << 16
            info.create_system = 3


        cases = [
            ("traversal.zip", [("../evil.json", b"[]", None)], "unsafe_zip_member"),
            ("nested-traversal.zip", [("a/../../evil.json", b"[]", None)], "unsafe_zip_member"),
            ("absolute.zip", [("/etc/evil.json", b"[]", None)], "unsafe_zip_member"),
            ("backslash.zip", [("..\\evil.json", b"[]", None)], "unsafe_zip_member"),
            ("drive.zip", [("C:/evil.json", b"[]", None)], "unsafe_zip_member"),
            ("duplicate.zip", [("conversations.json", b"[]", None)], "duplicate_zip_member"),
            ("link.zip", [("file-1.dat", b"/etc/passwd", link)], "unsafe_zip_file_type"),
            ("fifo.zip", [("file-1.dat", b"", fifo)], "unsafe_zip_file_type"),
        ]
        for name, members, code in cases:
            with self.subTest(name=name):
                import warnings
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    path = self.hostile_zip(name, members=members)
                self.import_fails(path, code=code)
                self.assertEqual(self.inspect(path)[1]["error_code"], code)
        encrypted = self.hostile_zip("encrypted.zip", members=[("file-1.dat", b"secret", None)])
        with open(encrypted, "r+b") as handle:
            data = bytearray(handle.read())
            # Set the "encrypted" flag of the member in its central directory entry.
            entry = data.rindex(b"PK\x01\x02")
            data[entry + 8] |= 0x1
            handle.seek(0)
            handle.write(data)
        self.import_fails(encrypted, code="encrypted_zip_member")
        bomb = self.path("bomb.zip")
        with zipfile.ZipFile(bomb, "w", zipfile.ZIP_BZIP2) as archive:
            archive.writestr("conversations.json", "[" + " " * (4 << 20) + "]")
        self.import_fails(bomb, code="unsafe_zip_ratio")
        self.assertFalse(os.path.exists(self.data))

    def test_source_links_and_special_files(self):
        real = write_zip(self.path("real.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        os.symlink(real, self.path("link.zip"))
        self.import_fails(self.path("link.zip"), code="source_symlink")
        os.mkfifo(self.path("fifo.json"))
        self.import_fails(self.path("fifo.json"), code="source_not_regular")
        self.assertFalse(os.path.exists(self.data))
        # The export is never changed by an import.
        before = os.stat(real)
        with open(real, "rb") as handle:
            content = handle.read()
        self.import_ok(real)
        after = os.stat(real)
        self.assertEqual((before.st_mode, before.st_size, before.st_mtime_ns), (after.st_mode, after.st_size,
                                                                                after.st_mtime_ns))
        with open(real, "rb") as handle:
            self.assertEqual(handle.read(), content)


if __name__ == "__main__":
    unittest.main()
