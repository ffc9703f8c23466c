"""The importer's media pass: a ChatGPT export's files into the attachment store,
seen through the real local service and the index the importer writes."""

import contextlib
import errno
import io
import json
import os
import shutil
import sqlite3
import stat
import sys
import urllib.parse
import zipfile
from unittest import mock

from import_fixtures import (ENGINE_DIR, ImporterCase, chatgpt_conversation, chatgpt_conversation_with_files,
                             claude_conversation, write_zip)
from media_fixture import jpeg_bytes, pdf_bytes, png_bytes
from test_fixture_server import Service

sys.path.insert(0, ENGINE_DIR)
from mnemora_import import limits, store  # noqa: E402
from mnemora_import.cli import run_import  # noqa: E402
from mnemora_import.failure import ImportFailure  # noqa: E402

LIBRARY = "__mn_local_library__"
SECTIONS = ("linked", "unassigned", "skipped", "trash")
MEDIA_KEYS = ("attachments", "media_files", "media_missing", "media_limited", "media_candidates",
              "media_references", "media_matched", "media_dat_members", "media_dat_matched",
              "media_dat_unlinked", "media_source_zips", "media_stored_bytes", "media_no_disk_space")
OVERSIZE = os.urandom(12 * 1024 * 1024 + 1)


def real_shaped_export():
    """(conversations, files) of a ChatGPT export with every layout of attachment seen so far."""
    conversations = [
        # 2026: a sediment pointer to a ".dat" payload named by the asset list, an upload with its name.
        chatgpt_conversation_with_files("c-photo", pointers=["sediment://file_00aa11"],
                                        attachments=[("file-Pdf22", "Quarterly report.pdf", "application/pdf")]),
        # Older: a file-service pointer to "file-<id>-<name>", and a pointer whose file is not in the export.
        chatgpt_conversation_with_files("c-old", pointers=["file-service://file-Old33", "sediment://file_missing"]),
        # A generated image whose message is gone: linked through the library list.
        chatgpt_conversation("c-dalle", title="Generated"),
        # Names the oversize file.
        chatgpt_conversation_with_files("c-big", attachments=[("file-Big55", "scan.pdf", "application/pdf")]),
        chatgpt_conversation("c-plain", title="No files"),
    ]
    files = {
        "file_00aa11-3f2a.dat": png_bytes(1),
        "file-Pdf22.dat": pdf_bytes(2),
        "file-Old33-holiday.jpg": jpeg_bytes(3),
        "dalle-generations/file-Gen44-6b1c.webp": b"RIFF\x10\x00\x00\x00WEBPVP8 " + bytes(8),
        "user-abc123/file_00ee66-7d.png": png_bytes(6),        # nobody names it: unassigned
        "file_00ff77.dat": b"plain notes nobody mentions\n",  # a ".dat" payload nobody names
        "file-Big55.dat": OVERSIZE,
        "conversation_asset_file_names.json": {"file_00aa11-3f2a.dat": "Cat on the sofa.png"},
        "library_files.json": [{"file_id": "file-Gen44", "file_name": "A fox.webp", "mime_type": "image/webp",
                                "file_size_bytes": 24, "origination_thread_id": "c-dalle"}],
    }
    return conversations, files


@contextlib.contextmanager
def environment(**values):
    saved = {name: os.environ.get(name) for name in values}
    os.environ.update(values)
    try:
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


class MediaCase(ImporterCase):
    def setUp(self):
        super().setUp()
        self.index = os.path.join(self.data, "media-index.sqlite")
        self.files = os.path.join(self.data, "media-files")
        self._service = None

    def tearDown(self):
        if self._service is not None:
            self._service.stop()
        super().tearDown()

    @property
    def service(self):
        if self._service is None:
            self._service = Service(self.env())
        return self._service

    def export(self, name="export.zip", conversations=None, files=None, compression=zipfile.ZIP_DEFLATED):
        if conversations is None:
            conversations, files = real_shaped_export()
        return write_zip(self.path(name), dict({"conversations.json": conversations}, **(files or {})),
                         compression)

    def import_in_process(self, *paths):
        with environment(XDG_DATA_HOME=self.xdg, HOME=os.path.join(self.root, "home")):
            return run_import(list(paths), False)

    def get(self, path, **items):
        return self.service.request(path + "?" + urllib.parse.urlencode(items, quote_via=urllib.parse.quote))

    def section(self, name):
        status, body = self.get("/api/library", section=name, offset=0, limit=48, query="")
        self.assertEqual(status, 200, body)
        return body

    def library(self):
        """section -> sorted (name, format, conversation count or skip reason) of its entries."""
        found = {}
        for name in SECTIONS:
            entries = self.section(name)["attachments"]
            found[name] = sorted((e["name"], e["format"], e["reason"] if name == "skipped" else e["conversation_count"])
                                 for e in entries)
        return found

    def gallery(self, conversation_id):
        status, body = self.get("/api/attachments", conversation_id=conversation_id)
        self.assertEqual(status, 200, body)
        return [a["name"] for a in body["attachments"]]

    def stored_files(self):
        found = []
        for folder, _, names in os.walk(self.files):
            found.extend(os.path.join(folder, name) for name in names)
        return sorted(found)

    def rows(self, sql):
        db = sqlite3.connect(store.sqlite_uri(self.index, mode="ro"), uri=True)
        try:
            return db.execute(sql).fetchall()
        finally:
            db.close()


class RealShapedExportTest(MediaCase):
    EXPECTED = {
        "linked": [("A fox.webp", "WEBP", 1), ("Cat on the sofa.png", "PNG", 1), ("Quarterly report.pdf", "PDF", 1),
                   ("holiday.jpg", "JPEG", 1)],
        "unassigned": [("file_00ee66-7d.png", "PNG", 0), ("file_00ff77.dat", "FILE", 0)],
        "skipped": [("scan.pdf", "PDF", "file_size_limit")],
        "trash": [],
    }

    def test_files_linked_unassigned_and_skipped_through_the_service(self):
        report = self.import_ok(self.export())
        self.assertEqual({key: report[key] for key in MEDIA_KEYS}, {
            "attachments": 4, "media_files": 6, "media_missing": 1, "media_limited": 1, "media_candidates": 7,
            "media_references": 6, "media_matched": 5, "media_dat_members": 4, "media_dat_matched": 3,
            "media_dat_unlinked": 1, "media_source_zips": 1, "media_no_disk_space": 0,
            "media_stored_bytes": sum(len(data) for data in (png_bytes(1), pdf_bytes(2), jpeg_bytes(3), png_bytes(6),
                                                             b"plain notes nobody mentions\n")) + 24})
        self.assertEqual(report["media_status"], "partial")
        self.assertEqual(self.library(), self.EXPECTED)
        self.assertEqual(self.gallery("c-photo"), ["Cat on the sofa.png", "Quarterly report.pdf"])
        self.assertEqual(self.gallery("c-old"), ["holiday.jpg"])
        self.assertEqual(self.gallery("c-dalle"), ["A fox.webp"])
        self.assertEqual(self.gallery("c-big"), [])
        self.assertEqual(self.gallery("c-plain"), [])
        listed = {a["name"]: a for a in self.get("/api/attachments", conversation_id="c-photo")[1]["attachments"]}
        cases = [("/api/attachment-image", "c-photo", listed["Cat on the sofa.png"]["id"], "image/png", png_bytes(1)),
                 ("/api/attachment-pdf", "c-photo", listed["Quarterly report.pdf"]["id"], "application/pdf",
                  pdf_bytes(2))]
        for path, conversation_id, asset_id, content_type, data in cases:
            status, headers, body = self.service.raw_request(
                path + "?" + urllib.parse.urlencode({"conversation_id": conversation_id, "asset_id": asset_id}))
            self.assertEqual((status, headers["Content-Type"], body), (200, content_type, data))
        self.assertEqual(listed["Cat on the sofa.png"]["previewable"], True)
        self.assertEqual(listed["Quarterly report.pdf"]["previewable"], False)

    def test_a_second_import_adds_nothing_and_a_purge_stays_gone(self):
        export = self.export()
        self.import_ok(export)
        files = self.stored_files()
        entries = self.rows("SELECT * FROM entries ORDER BY id")
        links = self.rows("SELECT * FROM links ORDER BY entry_id, conversation_id")
        again = self.import_ok(export)
        self.assertEqual((again["media_stored_bytes"], again["media_files"], again["attachments"]), (0, 6, 4))
        self.assertEqual(self.stored_files(), files)
        self.assertEqual(self.rows("SELECT * FROM entries ORDER BY id"), entries)
        self.assertEqual(self.rows("SELECT * FROM links ORDER BY entry_id, conversation_id"), links)

        holiday = [e for e in self.section("linked")["attachments"] if e["name"] == "holiday.jpg"][0]["id"]
        for action in ("trash", "purge"):
            status, body = self.service.request("/api/library/trash", method="POST",
                                                body=json.dumps({"asset_ids": [holiday], "action": action}).encode())
            self.assertEqual((status, body), (200, {"status": "ok"}))
        self.assertEqual(len(self.stored_files()), len(files) - 1)
        self.import_ok(export)
        self.assertEqual(len(self.stored_files()), len(files) - 1)
        self.assertNotIn("holiday.jpg", [name for section in self.library().values() for name, *_ in section])
        self.assertEqual(self.gallery("c-old"), [])

    def test_a_trashed_entry_stays_in_the_trash_after_a_reimport(self):
        export = self.export()
        self.import_ok(export)
        cat = [e for e in self.section("linked")["attachments"] if e["name"] == "Cat on the sofa.png"][0]["id"]
        self.service.request("/api/library/trash", method="POST",
                             body=json.dumps({"asset_ids": [cat], "action": "trash"}).encode())
        self.import_ok(export)
        self.assertEqual([e["id"] for e in self.section("trash")["attachments"]], [cat])

    def test_store_modes_under_a_permissive_umask(self):
        previous = os.umask(0)
        try:
            self.import_ok(self.export())
        finally:
            os.umask(previous)
        for folder, dirs, names in os.walk(self.data):
            for name in dirs:
                self.assertEqual(stat.S_IMODE(os.lstat(os.path.join(folder, name)).st_mode), 0o700, name)
            for name in names:
                info = os.lstat(os.path.join(folder, name))
                self.assertEqual((stat.S_IMODE(info.st_mode), info.st_nlink), (0o600, 1), name)

    def test_text_only_providers_report_no_media(self):
        export = write_zip(self.path("claude.zip"), {"conversations.json": [claude_conversation("u1")]})
        report = self.import_ok(export)
        self.assertEqual({key: report[key] for key in MEDIA_KEYS}, dict.fromkeys(MEDIA_KEYS, 0))
        self.assertEqual(report["media_status"], "none")


class PackagingTest(MediaCase):
    def test_every_packaging_links_the_same_files(self):
        conversations, files = real_shaped_export()
        files.pop("file-Big55.dat")
        inner_conversations = io.BytesIO()
        write_zip(inner_conversations, {"conversations.json": conversations})
        inner_files = io.BytesIO()
        write_zip(inner_files, files)
        shards = {"conversations-000.json": conversations[:2], "conversations-001.json": conversations[2:]}
        cases = {
            "sharded": [write_zip(self.path("sharded.zip"), dict(shards, **files))],
            # Files first: a later part that holds only files may be chosen before the conversations.
            "several zips": [write_zip(self.path("part2.zip"), files),
                             write_zip(self.path("part1.zip"), {"conversations.json": conversations})],
            "outer stored": [write_zip(self.path("outer-stored.zip"),
                                       {"Conversations__x.zip": inner_conversations.getvalue(),
                                        "Files__x.zip": inner_files.getvalue()}, zipfile.ZIP_STORED)],
            "outer deflated": [write_zip(self.path("outer-deflated.zip"),
                                         {"Conversations__x.zip": inner_conversations.getvalue(),
                                          "Files__x.zip": inner_files.getvalue()})],
        }
        expected = dict(RealShapedExportTest.EXPECTED, skipped=[])
        for name, paths in cases.items():
            with self.subTest(packaging=name):
                if os.path.exists(self.data):
                    shutil.rmtree(self.data)
                report = self.import_ok(*paths)
                self.assertEqual((report["attachments"], report["media_files"], report["media_status"]),
                                 (4, 6, "complete"))
                self.assertEqual(self.library(), expected)
                self.assertEqual(self.gallery("c-photo"), ["Cat on the sofa.png", "Quarterly report.pdf"])


class HostileExportTest(MediaCase):
    def conversations(self, *pointers):
        return [chatgpt_conversation_with_files("c1", pointers=[f"sediment://{p}" for p in pointers])]

    def skipped(self):
        return {e["name"]: e["reason"] for e in self.section("skipped")["attachments"]}

    def test_refused_files_are_listed_as_skipped_and_the_import_succeeds(self):
        bomb_zip = io.BytesIO()
        with zipfile.ZipFile(bomb_zip, "w", zipfile.ZIP_BZIP2) as archive:
            archive.writestr("file_bomb01.dat", bytes(16 * 1024 * 1024))  # far beyond any real ratio
        export = self.export(conversations=self.conversations("file_bomb01", "file_fake02", "file_zeros03"), files={
            "Files__x.zip": bomb_zip.getvalue(),
            "file_fake02-photo.png": b"<script>not an image</script>",
            "file_zeros03.dat": bytes(4 * 1024 * 1024),                 # deflates 1000:1
            "file_real04.png": png_bytes(4),
        })
        report = self.import_ok(export)
        self.assertEqual(self.skipped(), {"file_bomb01.dat": "unsafe_compression", "photo.png":
                                          "unsupported_or_unsafe_format", "file_zeros03.dat": "unsafe_compression"})
        self.assertEqual((report["media_limited"], report["media_files"], report["media_status"]), (3, 1, "partial"))
        self.assertEqual([name for name, *_ in self.library()["unassigned"]], ["file_real04.png"])
        self.assertEqual(len(self.stored_files()), 1)
        self.assertFalse([name for name in os.listdir(self.files) if name.endswith(".part")])

    def test_a_damaged_member_is_an_incomplete_read(self):
        payload = b"A" * 5000 + b"unique-marker" + b"B" * 5000
        export = self.export(conversations=self.conversations("file_cut05"),
                             files={"file_cut05.dat": payload, "file_ok06.dat": b"fine"}, compression=zipfile.ZIP_STORED)
        with open(export, "r+b") as handle:
            data = handle.read()
            handle.seek(data.index(b"unique-marker"))
            handle.write(b"UNIQUE")
        report = self.import_ok(export)
        self.assertEqual(self.skipped(), {"file_cut05.dat": "incomplete_content"})
        self.assertEqual((report["media_limited"], report["media_files"]), (1, 1))

    def test_a_member_that_names_a_path_outside_writes_nothing_anywhere(self):
        self.import_ok(self.export(conversations=self.conversations(), files={"file_first07.png": png_bytes(7)}))
        export = self.export("evil.zip", conversations=self.conversations(),
                             files={"../../file_evil08.png": png_bytes(8), "file_other09.png": png_bytes(9)})
        before = self.tree_snapshot()
        self.import_fails(export, code="unsafe_zip_member")
        self.assertEqual(self.tree_snapshot(), before)

    def test_a_store_folder_that_leads_elsewhere_is_refused(self):
        export = self.export(conversations=self.conversations(), files={"file_away19.png": png_bytes(20)})
        self.import_ok(self.export("first.zip", conversations=self.conversations()))
        elsewhere = os.path.join(self.root, "elsewhere")
        os.mkdir(elsewhere)
        shutil.rmtree(self.files)
        os.symlink(elsewhere, self.files)
        self.import_fails(export, code="unsafe_managed_directory")
        self.assertEqual(os.listdir(elsewhere), [])

    def test_one_id_for_two_different_files_links_neither(self):
        report = self.import_ok(self.export(conversations=self.conversations("file_twin10"), files={
            "file_twin10.dat": png_bytes(10), "user-u1/file_twin10-copy.png": png_bytes(11)}))
        self.assertEqual((report["attachments"], report["media_matched"], report["media_references"]), (0, 0, 1))
        self.assertEqual(len(self.library()["unassigned"]), 2)

    def test_hostile_names_stay_names(self):
        report = self.import_ok(self.export(conversations=self.conversations("file_named11"), files={
            "file_named11.dat": png_bytes(12),
            "conversation_asset_file_names.json": {"file_named11.dat": "../../etc/\x07passwd\x00.png"},
        }))
        self.assertEqual(report["attachments"], 1)
        self.assertEqual([name for name, *_ in self.library()["linked"]], ["passwd.png"])


class LimitsTest(MediaCase):
    def test_store_and_disk_limits_skip_and_the_import_goes_on(self):
        files = {f"file_lim{n:02d}.dat": png_bytes(20 + n) for n in range(3)}
        export = self.export(conversations=[chatgpt_conversation("c1")], files=files)
        one = len(png_bytes(20))
        cases = [("MAX_MEDIA_STORE_BYTES", 2 * one, "storage_limit", 2),
                 ("MEDIA_FREE_SPACE_RESERVE", 1 << 62, "insufficient_disk_space", 0),
                 ("MAX_MEDIA_FILE_BYTES", one - 1, "file_size_limit", 0)]
        for name, value, reason, stored in cases:
            with self.subTest(limit=name):
                if os.path.exists(self.data):
                    shutil.rmtree(self.data)
                saved = getattr(limits, name)
                setattr(limits, name, value)
                try:
                    report = self.import_in_process(export)
                finally:
                    setattr(limits, name, saved)
                self.assertEqual((report["media_files"], report["media_limited"]), (stored, 3 - stored))
                self.assertEqual(report["media_no_disk_space"], 3 if reason == "insufficient_disk_space" else 0)
                self.assertEqual(report["media_status"], "partial")
                reasons = self.rows("SELECT skip_reason FROM entries WHERE skip_reason IS NOT NULL")
                self.assertEqual(reasons, [(reason,)] * (3 - stored))
                # Room again: the same export stores them and drops the skipped listing.
                report = self.import_in_process(export)
                self.assertEqual((report["media_files"], report["media_limited"]), (3, 0))
                self.assertEqual(self.rows("SELECT COUNT(*) FROM entries"), [(3,)])


class DiskFullTest(MediaCase):
    def test_a_disk_that_fills_while_copying_skips_the_file_and_keeps_the_rest(self):
        export = self.export(conversations=[chatgpt_conversation("c1")],
                             files={"file_full17.png": png_bytes(18), "file_room18.png": png_bytes(19)})
        original = store.IncomingFile.write

        def fill_up(incoming, chunk):
            if incoming.head == b"" and chunk == png_bytes(18)[:len(chunk)]:
                raise OSError(errno.ENOSPC, "No space left on device")
            return original(incoming, chunk)

        with mock.patch.object(store.IncomingFile, "write", fill_up):
            report = self.import_in_process(export)
        self.assertEqual((report["media_files"], report["media_limited"], report["media_no_disk_space"]), (1, 1, 1))
        self.assertEqual(self.rows("SELECT name, skip_reason FROM entries WHERE skip_reason IS NOT NULL"),
                         [("file_full17.png", "insufficient_disk_space")])
        self.assertEqual(len(self.stored_files()), 1)
        self.assertFalse([name for name in os.listdir(self.files) if name.endswith(".part")])


class FailureTest(MediaCase):
    def test_a_failed_import_removes_its_files_and_leaves_the_index_as_it_was(self):
        self.import_ok(self.export(conversations=[chatgpt_conversation("c1")], files={"file_keep12.png": png_bytes(13)}))
        files, entries = self.stored_files(), self.rows("SELECT * FROM entries")
        new = self.export("new.zip", conversations=[chatgpt_conversation("c2")],
                          files={"file_new13.png": png_bytes(14), "file_new14.pdf": pdf_bytes(15)})
        broken = self.path("broken.json")
        with open(broken, "w") as handle:
            handle.write('[{"id": "c9", "mapping": {}}, {"id": "c')
        self.import_fails(new, broken, code="incomplete_json_array")
        self.assertEqual(self.stored_files(), files)
        self.assertEqual(self.rows("SELECT * FROM entries"), entries)

    def test_a_failed_first_import_leaves_no_data_folder(self):
        export = self.export(conversations=[chatgpt_conversation("c1")], files={"file_first15.png": png_bytes(16)})
        broken = self.path("broken.json")
        with open(broken, "w") as handle:
            handle.write('[{"id": "c9", "mapping": {}}, "broken"]')
        with self.assertRaises(ImportFailure) as caught:
            self.import_in_process(export, broken)
        self.assertEqual(caught.exception.code, "invalid_array_element")
        self.assertFalse(os.path.exists(self.data))

    def test_leftovers_of_an_interrupted_run_are_removed_by_the_next_import(self):
        self.import_ok(self.export(conversations=[chatgpt_conversation("c1")], files={"file_keep16.png": png_bytes(17)}))
        kept = self.stored_files()
        unfinished = os.path.join(self.files, ".0123456789abcdef01234567.part")
        orphan = store.blob_path(self.files, "cd" * 32)
        os.makedirs(os.path.dirname(orphan), mode=0o700)
        for path in (unfinished, orphan):
            with open(path, "wb") as handle:
                handle.write(b"left behind")
        self.import_ok(self.export(conversations=[chatgpt_conversation("c1")]))
        self.assertEqual(self.stored_files(), kept)
