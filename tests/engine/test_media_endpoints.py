"""The six attachment endpoints of the real local service over a fixture data folder."""

import concurrent.futures
import fcntl
import json
import os
import shutil
import sqlite3
import unittest
import urllib.parse

from test_fixture_server import ServiceTestCase

import media_fixture
from mnemora_import import store
from mnemora_service import media_library

LIBRARY = "__mn_local_library__"


def read_file(path):
    with open(path, "rb") as handle:
        return handle.read()

CONVERSATIONS = [{"id": "c1", "title": "First"}, {"id": "c2", "title": "Second"},
                 {"id": "c 3+ż", "title": "Odd id"}]
ENTRIES = [
    {"name": "alpha.png", "kind": "png", "seed": 1, "links": ["c1"]},
    {"name": "Beta photo.jpg", "kind": "jpeg", "seed": 2, "links": ["c1", "c2"]},
    {"name": "report.pdf", "kind": "pdf", "seed": 3, "links": ["c2"]},
    {"name": "notes.txt", "kind": "text", "seed": 4},
    {"name": "orphan.png", "kind": "png", "seed": 5, "links": ["gone"]},
    {"name": "big scan.pdf", "skipped": "file_size_limit", "size_bytes": 13_000_000},
    {"name": "old.png", "kind": "png", "seed": 6, "links": ["c1"], "trashed": True},
    {"name": "a+b & c%d żółw.png", "kind": "png", "seed": 7, "links": ["c 3+ż"]},
]


class MediaServiceCase(ServiceTestCase):
    def setUp(self):
        super().setUp()
        self.ids = media_fixture.build(self.data, {"conversations": CONVERSATIONS, "entries": ENTRIES})
        self.by_name = {entry["name"]: entry_id for entry, entry_id in zip(ENTRIES, self.ids)}

    def get(self, path, **items):
        return self.service.request(path + "?" + urllib.parse.urlencode(items, quote_via=urllib.parse.quote))

    def raw_get(self, path, **items):
        return self.service.raw_request(path + "?" + urllib.parse.urlencode(items, quote_via=urllib.parse.quote))

    def post(self, path, value):
        return self.service.request(path, method="POST", body=json.dumps(value).encode("utf-8"))

    def library(self, section="linked", offset=0, limit=48, query=""):
        return self.get("/api/library", section=section, offset=offset, limit=limit, query=query)

    def names(self, section, query=""):
        status, body = self.library(section, query=query)
        self.assertEqual(status, 200, body)
        return [entry["name"] for entry in body["attachments"]]


class LibraryListTest(MediaServiceCase):
    def test_sections_counts_and_members(self):
        status, body = self.library()
        self.assertEqual(status, 200)
        self.assertEqual(body["source"], "isolated-media-index")
        self.assertEqual((body["section"], body["offset"], body["limit"]), ("linked", 0, 48))
        self.assertEqual(body["counts"], {"linked": 4, "unassigned": 2, "skipped": 1, "trash": 1})
        self.assertEqual(body["total"], 4)
        # A stable order: by name without regard to case.
        self.assertEqual([e["name"] for e in body["attachments"]],
                         ["a+b & c%d żółw.png", "alpha.png", "Beta photo.jpg", "report.pdf"])
        beta = body["attachments"][2]
        self.assertEqual(beta, {"id": self.by_name["Beta photo.jpg"], "name": "Beta photo.jpg", "format": "JPEG",
                                "size_bytes": len(media_fixture.jpeg_bytes(2)), "previewable": True,
                                "manual": False, "reason": None, "conversation_count": 2,
                                "manual_conversation_id": None})
        self.assertEqual(body["attachments"][3]["format"], "PDF")
        self.assertIs(body["attachments"][3]["previewable"], False)
        # A link to a conversation no longer in the archive counts for nothing.
        self.assertEqual(self.names("unassigned"), ["notes.txt", "orphan.png"])
        status, body = self.library("skipped")
        self.assertEqual([(e["name"], e["reason"], e["format"], e["size_bytes"]) for e in body["attachments"]],
                         [("big scan.pdf", "file_size_limit", "PDF", 13_000_000)])
        self.assertEqual(self.names("trash"), ["old.png"])

    def test_paging_echoes_and_never_clamps(self):
        cases = [(0, 2, ["a+b & c%d żółw.png", "alpha.png"]), (2, 2, ["Beta photo.jpg", "report.pdf"]),
                 (3, 48, ["report.pdf"]), (4, 48, []), (96, 48, []), (2**63 - 1, 48, [])]
        for offset, limit, expected in cases:
            with self.subTest(offset=offset, limit=limit):
                status, body = self.library(offset=offset, limit=limit)
                self.assertEqual(status, 200)
                self.assertEqual((body["offset"], body["limit"], body["total"]), (offset, limit, 4))
                self.assertEqual([e["name"] for e in body["attachments"]], expected)

    def test_the_search_reads_back_exactly_as_typed(self):
        cases = {"": 4, "a+b": 1, "A+B & C%D": 1, " & c%": 1, "ŻÓŁW": 1, "photo": 1, " ": 2, "+": 1,
                 "%": 1, "alpha.png ": 0, "_": 0, "zolw": 0}
        for query, total in cases.items():
            with self.subTest(query=query):
                status, body = self.library(query=query)
                self.assertEqual(status, 200)
                self.assertEqual(body["query"], query)
                self.assertEqual(body["total"], total)
                self.assertEqual(body["counts"]["linked"], total)
        # A client that leaves "+" and "&" of other items unescaped still gets "+" back.
        status, body = self.service.request("/api/library?section=linked&offset=0&limit=48&query=a+b%20%26")
        self.assertEqual((status, body["query"], body["total"]), (200, "a+b &", 1))
        status, body = self.service.request("/api/library?section=linked&offset=0&limit=48&query=")
        self.assertEqual((status, body["query"], body["total"]), (200, "", 4))

    def test_refused_requests_carry_no_data(self):
        cases = ["section=Linked&offset=0&limit=48&query=", "section=&offset=0&limit=48&query=",
                 "section=linked&offset=-1&limit=48&query=", "section=linked&offset=1.0&limit=48&query=",
                 "section=linked&offset=%2B1&limit=48&query=", "section=linked&offset=0&limit=0&query=",
                 "section=linked&offset=9223372036854775808&limit=48&query=",
                 "section=linked&limit=48&query=", "section=linked&offset=0&limit=48&query=%FF",
                 "section=linked&offset=0&limit=48&query=" + "a" * 1001]
        for query in cases:
            with self.subTest(query=query[:60]):
                status, body = self.service.request("/api/library?" + query)
                self.assertEqual(status, 400)
                self.assertNotIn("attachments", body)

    def test_an_empty_data_folder_lists_nothing(self):
        shutil.rmtree(self.data)
        status, body = self.library("unassigned", offset=48)
        self.assertEqual(status, 200)
        self.assertEqual((body["total"], body["attachments"], body["offset"]), (0, [], 48))
        self.assertEqual(body["counts"], {"linked": 0, "unassigned": 0, "skipped": 0, "trash": 0})

    def test_the_list_answers_while_a_page_of_tiles_loads(self):
        paths = ["/api/attachment-image?" + urllib.parse.urlencode(
            {"conversation_id": LIBRARY, "asset_id": self.by_name["alpha.png"]})] * 48
        with concurrent.futures.ThreadPoolExecutor(max_workers=49) as pool:
            tiles = [pool.submit(self.service.raw_request, path) for path in paths]
            listed = pool.submit(self.library)
            self.assertEqual(listed.result()[0], 200)
            self.assertEqual([tile.result()[0] for tile in tiles], [200] * 48)


class ConversationListTest(MediaServiceCase):
    def test_a_conversation_lists_its_stored_untrashed_attachments(self):
        status, body = self.get("/api/attachments", conversation_id="c1")
        self.assertEqual(status, 200)
        self.assertEqual(body["source"], "isolated-media-index")
        self.assertEqual(body["conversation_id"], "c1")
        self.assertEqual([a["name"] for a in body["attachments"]], ["alpha.png", "Beta photo.jpg"])
        self.assertEqual(body["link_count"], 2)
        self.assertEqual(set(body["attachments"][0]), {"id", "format", "size_bytes", "previewable", "name"})
        status, body = self.get("/api/attachments", conversation_id="c 3+ż")
        self.assertEqual((body["conversation_id"], [a["name"] for a in body["attachments"]]),
                         ("c 3+ż", ["a+b & c%d żółw.png"]))

    def test_unknown_deleted_and_reserved_ids(self):
        for conversation_id in ("nope", "gone"):
            with self.subTest(conversation_id=conversation_id):
                status, body = self.get("/api/attachments", conversation_id=conversation_id)
                self.assertEqual((status, body["attachments"], body["link_count"]), (200, [], 0))
        for query in ("conversation_id=" + LIBRARY, "conversation_id=", ""):
            with self.subTest(query=query):
                status, body = self.service.request("/api/attachments?" + query)
                self.assertEqual(status, 400)
                self.assertNotIn("attachments", body)


class BytesTest(MediaServiceCase):
    def fetch(self, path, conversation_id, name):
        return self.raw_get(path, conversation_id=conversation_id, asset_id=self.by_name.get(name, name))

    def test_bytes_with_their_exact_content_type(self):
        cases = [("/api/attachment-image", "c1", "alpha.png", "image/png", media_fixture.png_bytes(1)),
                 ("/api/attachment-image", "c2", "Beta photo.jpg", "image/jpeg", media_fixture.jpeg_bytes(2)),
                 ("/api/attachment-pdf", "c2", "report.pdf", "application/pdf", media_fixture.pdf_bytes(3)),
                 ("/api/attachment-image", LIBRARY, "old.png", "image/png", media_fixture.png_bytes(6)),
                 ("/api/attachment-image", LIBRARY, "orphan.png", "image/png", media_fixture.png_bytes(5)),
                 ("/api/attachment-pdf", LIBRARY, "report.pdf", "application/pdf", media_fixture.pdf_bytes(3))]
        for path, conversation_id, name, content_type, data in cases:
            with self.subTest(path=path, name=name):
                status, headers, body = self.fetch(path, conversation_id, name)
                self.assertEqual(status, 200)
                self.assertEqual(headers.get_all("Content-Type"), [content_type])
                self.assertEqual(body, data)

    def test_what_a_conversation_may_not_see(self):
        cases = [("/api/attachment-image", "c2", "alpha.png"),        # linked to c1 only
                 ("/api/attachment-image", "c1", "old.png"),          # in the trash
                 ("/api/attachment-image", "gone", "orphan.png"),     # conversation deleted
                 ("/api/attachment-image", "c2", "report.pdf"),       # a PDF is no image
                 ("/api/attachment-pdf", "c1", "alpha.png"),          # an image is no PDF
                 ("/api/attachment-image", LIBRARY, "notes.txt"),
                 ("/api/attachment-pdf", LIBRARY, "big scan.pdf"),    # skipped: no file
                 ("/api/attachment-image", LIBRARY, "../../managed_messages.sqlite"),
                 ("/api/attachment-image", LIBRARY, "")]
        for path, conversation_id, name in cases:
            with self.subTest(path=path, conversation=conversation_id, name=name):
                status, headers, body = self.fetch(path, conversation_id, name)
                self.assertEqual(status, 404)
                self.assertTrue(headers.get("Content-Type").startswith("application/json"))

    def stored_path(self, name):
        db = sqlite3.connect(store.index_path(self.data))
        try:
            sha256 = db.execute("SELECT sha256 FROM entries WHERE id = ?", (self.by_name[name],)).fetchone()[0]
        finally:
            db.close()
        return store.blob_path(store.files_root(self.data), sha256)

    def test_a_stored_file_that_changed_or_became_a_link_is_not_served(self):
        def grown(path):
            with open(path, "ab") as handle:
                handle.write(b"appended after the import")

        def shrunk(path):
            os.truncate(path, os.path.getsize(path) - 1)

        def overwritten(path):  # same size, no longer the signature of its format
            with open(path, "r+b") as handle:
                handle.write(b"<html>".ljust(8))

        def linked(path):
            elsewhere = os.path.join(self._home.name, "secret-" + os.path.basename(path))
            os.replace(path, elsewhere)
            os.symlink(elsewhere, path)

        cases = [("grown", grown, "/api/attachment-image", "c1", "alpha.png"),
                 ("shrunk", shrunk, "/api/attachment-image", "c2", "Beta photo.jpg"),
                 ("overwritten", overwritten, "/api/attachment-pdf", LIBRARY, "report.pdf"),
                 ("a link", linked, "/api/attachment-image", LIBRARY, "orphan.png")]
        for what, change, path, conversation_id, name in cases:
            with self.subTest(what):
                self.assertEqual(self.fetch(path, conversation_id, name)[0], 200)
                change(self.stored_path(name))
                status, headers, body = self.fetch(path, conversation_id, name)
                self.assertEqual(status, 409)
                self.assertEqual(json.loads(body), {"status": "error", "error": "stored_file_changed"})

    def test_an_index_entry_that_names_no_stored_file_serves_nothing(self):
        # A damaged index whose entry carries a path where the digest belongs,
        # reaching a real image outside the store, of the size and signature the
        # entry records: only the digest check stands between it and the reply.
        outside = os.path.join(self.xdg, "outside.png")
        secret = media_fixture.png_bytes(99)
        with open(outside, "wb") as handle:
            handle.write(secret)
        traversal = "../outside.png"
        root = store.files_root(self.data)
        self.assertEqual(os.path.normpath(os.path.join(root, traversal[:2], traversal)), outside)
        db = sqlite3.connect(store.index_path(self.data))
        try:
            db.execute("PRAGMA ignore_check_constraints=ON")
            db.execute("INSERT INTO entries(id, name, format, size_bytes, sha256, previewable) "
                       "VALUES ('../../managed_messages.sqlite', 'x.png', 'PNG', ?, ?, 1)",
                       (len(secret), traversal))
            db.execute("INSERT INTO links(entry_id, conversation_id, kind) "
                       "VALUES ('../../managed_messages.sqlite', 'c1', 'auto')")
            db.commit()
        finally:
            db.close()
        for conversation_id in (LIBRARY, "c1"):
            with self.subTest(conversation_id=conversation_id):
                status, _, body = self.fetch("/api/attachment-image", conversation_id,
                                             "../../managed_messages.sqlite")
                self.assertEqual(status, 404)
                self.assertNotEqual(body, secret)


class ChangesTest(MediaServiceCase):
    def entry(self, name, section):
        status, body = self.library(section, query=name)
        matches = [e for e in body["attachments"] if e["name"] == name]
        return matches[0] if matches else None

    def test_manual_link_assign_and_undo(self):
        notes = self.by_name["notes.txt"]
        status, body = self.post("/api/library/manual-link",
                                 {"asset_id": notes, "conversation_id": "c2", "action": "assign"})
        self.assertEqual((status, body), (200, {"status": "ok"}))
        entry = self.entry("notes.txt", "linked")
        self.assertEqual((entry["manual"], entry["manual_conversation_id"], entry["conversation_count"]),
                         (True, "c2", 1))
        listed = self.get("/api/attachments", conversation_id="c2")[1]["attachments"]
        self.assertEqual([a["name"] for a in listed][-1], "notes.txt")
        status, _ = self.post("/api/library/manual-link",
                              {"asset_id": notes, "conversation_id": "c1", "action": "unassign"})
        self.assertEqual(status, 404)
        status, _ = self.post("/api/library/manual-link",
                              {"asset_id": notes, "conversation_id": "c2", "action": "unassign"})
        self.assertEqual(status, 200)
        entry = self.entry("notes.txt", "unassigned")
        self.assertEqual((entry["manual"], entry["manual_conversation_id"]), (False, None))

    def test_refused_links_change_nothing(self):
        before = self.library("unassigned")[1]
        cases = [({"asset_id": self.by_name["notes.txt"], "conversation_id": "gone", "action": "assign"}, 404),
                 ({"asset_id": self.by_name["notes.txt"], "conversation_id": "", "action": "assign"}, 404),
                 ({"asset_id": "a-nothing", "conversation_id": "c1", "action": "assign"}, 404),
                 ({"asset_id": self.by_name["big scan.pdf"], "conversation_id": "c1", "action": "assign"}, 409),
                 ({"asset_id": self.by_name["old.png"], "conversation_id": "c1", "action": "assign"}, 409),
                 ({"asset_id": self.by_name["notes.txt"], "conversation_id": "c1", "action": "link"}, 400),
                 ({"asset_id": self.by_name["notes.txt"], "conversation_id": 1, "action": "assign"}, 400),
                 (["not", "an", "object"], 400)]
        for value, expected in cases:
            with self.subTest(value=value):
                status, body = self.post("/api/library/manual-link", value)
                self.assertEqual(status, expected)
                self.assertEqual(body["status"], "error")
        self.assertEqual(self.library("unassigned")[1], before)

    def test_bodies_nested_past_any_request_of_ours_are_bad_requests(self):
        before = self.library("linked")[1]
        alpha = self.by_name["alpha.png"]
        bodies = [b"[" * 500_000 + b"]" * 500_000,
                  b'{"asset_ids": ' + b"[" * 100_000 + b'"x"' + b"]" * 100_000 + b', "action": "trash"}',
                  b'{"asset_ids": ["' + alpha.encode() + b'"], "action": "trash", "x": '
                  + b"{\"a\": " * 40 + b"1" + b"}" * 40 + b"}"]
        for path in ("/api/library/trash", "/api/library/manual-link"):
            for body in bodies:
                with self.subTest(path=path, body=body[:40]):
                    status, reply = self.service.request(path, method="POST", body=body)
                    self.assertEqual((status, reply), (400, {"status": "error", "error": "bad_request"}))
        # Brackets inside texts are no nesting.
        status, _ = self.post("/api/library/trash", {"asset_ids": [alpha], "action": "trash",
                                                     "note": "[" * 1000 + "{" * 1000})
        self.assertEqual(status, 200)
        self.assertNotEqual(self.library("linked")[1], before)

    def test_trash_restore_and_purge(self):
        alpha, beta = self.by_name["alpha.png"], self.by_name["Beta photo.jpg"]
        self.assertEqual(self.post("/api/library/trash", {"asset_ids": [alpha, beta], "action": "trash"}),
                         (200, {"status": "ok"}))
        self.assertEqual(self.names("trash"), ["alpha.png", "Beta photo.jpg", "old.png"])
        self.assertEqual(self.get("/api/attachments", conversation_id="c1")[1]["attachments"], [])
        self.assertEqual(self.post("/api/library/trash", {"asset_ids": [beta], "action": "restore"}),
                         (200, {"status": "ok"}))
        self.assertIn("Beta photo.jpg", self.names("linked"))
        path = BytesTest.stored_path(self, "alpha.png")
        self.assertEqual(self.post("/api/library/trash", {"asset_ids": [alpha], "action": "purge"}),
                         (200, {"status": "ok"}))
        self.assertFalse(os.path.exists(path))
        self.assertNotIn("alpha.png", self.names("trash"))
        self.assertEqual(self.fetch_status(alpha), 404)
        db = sqlite3.connect(store.index_path(self.data))
        try:
            self.assertEqual(db.execute("SELECT entry_id FROM tombstones").fetchall(), [(alpha,)])
            self.assertEqual(db.execute("SELECT COUNT(*) FROM links WHERE entry_id = ?", (alpha,)).fetchone(), (0,))
        finally:
            db.close()

    def fetch_status(self, asset_id):
        return self.raw_get("/api/attachment-image", conversation_id=LIBRARY, asset_id=asset_id)[0]

    def test_a_stale_selection_changes_nothing_at_all(self):
        alpha, old = self.by_name["alpha.png"], self.by_name["old.png"]
        skipped, notes = self.by_name["big scan.pdf"], self.by_name["notes.txt"]
        cases = [([alpha, old], "purge"), ([alpha], "restore"), ([old], "trash"), ([skipped], "trash"),
                 ([old, "a-unknown"], "purge")]
        before = {section: self.library(section)[1] for section in ("linked", "unassigned", "skipped", "trash")}
        for ids, action in cases:
            with self.subTest(ids=ids, action=action):
                status, body = self.post("/api/library/trash", {"asset_ids": ids, "action": action})
                self.assertEqual(status, 409)
                self.assertNotIn(body["status"], ("ok", "partial"))
        for value in ({"asset_ids": [], "action": "trash"}, {"asset_ids": [notes], "action": "delete"},
                      {"asset_ids": [1], "action": "trash"}, {"asset_ids": notes, "action": "trash"}):
            with self.subTest(value=value):
                self.assertEqual(self.post("/api/library/trash", value)[0], 400)
        after = {section: self.library(section)[1] for section in before}
        self.assertEqual(after, before)
        self.assertEqual(self.fetch_status(old), 200)

    def test_a_purge_that_cannot_remove_a_file_is_partial_and_retried(self):
        old = self.by_name["old.png"]
        path = BytesTest.stored_path(self, "old.png")
        os.unlink(path)
        os.mkdir(path)  # cannot be unlinked like a file
        with open(os.path.join(path, "keep"), "w"):
            pass
        self.assertEqual(self.post("/api/library/trash", {"asset_ids": [old], "action": "purge"}),
                         (200, {"status": "partial"}))
        self.assertEqual(self.names("trash"), [])
        shutil.rmtree(path)
        with open(path, "wb") as handle:
            handle.write(b"left behind")
        alpha = self.by_name["alpha.png"]
        self.post("/api/library/trash", {"asset_ids": [alpha], "action": "trash"})
        self.assertEqual(self.post("/api/library/trash", {"asset_ids": [alpha], "action": "purge"}),
                         (200, {"status": "ok"}))
        self.assertFalse(os.path.exists(path))
        db = sqlite3.connect(store.index_path(self.data))
        try:
            self.assertEqual(db.execute("SELECT COUNT(*) FROM pending_removals").fetchone(), (0,))
        finally:
            db.close()

    def test_changes_wait_for_the_import_lock_and_never_touch_the_archive(self):
        archive = os.path.join(self.data, "managed_messages.sqlite")
        before = os.stat(archive).st_mtime_ns, read_file(archive)
        library = media_library.MediaLibrary(self.data)
        fd = os.open(os.path.join(self.data, "import.lock"), os.O_RDWR | os.O_CREAT, 0o600)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        saved = media_library.WRITE_LOCK_WAIT_SECONDS
        media_library.WRITE_LOCK_WAIT_SECONDS = 0.1
        try:
            with self.assertRaises(media_library.LibraryError) as caught:
                library.trash([self.by_name["alpha.png"]], "trash")
            self.assertEqual((caught.exception.status, caught.exception.code), (503, "busy"))
        finally:
            media_library.WRITE_LOCK_WAIT_SECONDS = saved
            fcntl.flock(fd, fcntl.LOCK_UN)
        self.assertIn("alpha.png", self.names("linked"))
        self.assertEqual(library.trash([self.by_name["alpha.png"]], "trash"), "ok")
        library.manual_link(self.by_name["notes.txt"], "c1", "assign")
        self.assertEqual((os.stat(archive).st_mtime_ns, read_file(archive)), before)
        self.assertEqual(os.stat(store.index_path(self.data)).st_mode & 0o777, 0o600)


if __name__ == "__main__":
    unittest.main()
