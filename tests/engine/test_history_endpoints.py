"""The demonstration history endpoints of the real local service."""

import unittest
import urllib.parse

from test_fixture_server import TITLES, ServiceTestCase

from mnemora_service.demo_archive import DemoArchive


class HistoryListTest(ServiceTestCase):
    def list(self, query=None):
        path = "/api/history"
        if query is not None:
            path += "?" + urllib.parse.urlencode({"q": query})
        return self.service.request(path)

    def test_the_empty_search_lists_every_conversation_with_its_count(self):
        archive = DemoArchive()
        for query in (None, ""):
            with self.subTest(query=query):
                status, body = self.list(query)
                self.assertEqual(status, 200)
                self.assertEqual(body["source"], "synthetic-sqlite")
                self.assertEqual([(c["id"], c["title"]) for c in body["conversations"]],
                                 list(TITLES.items()))
                for conversation in body["conversations"]:
                    self.assertIs(type(conversation["message_count"]), int)
                    self.assertEqual(conversation["message_count"],
                                     len(archive.nodes(conversation["id"])))

    def test_search_matches_titles_and_message_texts_without_regard_to_case(self):
        cases = {
            "PLANOWANIU": ["demo-002"],
            "kopia zapasowa": ["demo-003"],
            "przykładowa rozmowa": ["demo-001", "demo-002", "demo-003"],
            "nothing like this": [],
            "%_": [],
        }
        for query, expected in cases.items():
            with self.subTest(query=query):
                status, body = self.list(query)
                self.assertEqual(status, 200)
                self.assertEqual([c["id"] for c in body["conversations"]], expected)

    def test_a_search_longer_than_one_hundred_characters_is_refused(self):
        self.assertEqual(self.list("a" * 100)[0], 200)
        status, body = self.list("a" * 101)
        self.assertEqual(status, 400)
        self.assertNotIn("conversations", body)

    def test_the_limit_counts_user_perceived_characters(self):
        family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"
        cases = {
            "decomposed accents": ("e\u0301" * 100, "e\u0301" * 101),
            "flags": ("\U0001F1F5\U0001F1F1" * 100, "\U0001F1F5\U0001F1F1" * 101),
            "joined emoji with a skin tone": ((family + "\U0001F44D\U0001F3FD") * 50, family * 101),
            "CR LF and Hangul jamo": ("\r\n" * 50 + "\u1100\u1161\u11A8" * 50, "\u1100\u1161" * 101),
        }
        for name, (allowed, refused) in cases.items():
            with self.subTest(case=name):
                self.assertEqual(self.list(allowed)[0], 200)
                self.assertEqual(self.list(refused)[0], 400)
        self.assertEqual(self.list("e\u0301" * 60)[0], 200)

    def test_the_list_needs_the_token(self):
        status, body = self.service.request("/api/history", token="x")
        self.assertEqual(status, 401)
        self.assertNotIn("conversations", body)


class HistoryDetailTest(ServiceTestCase):
    def test_a_conversation_gives_its_nodes_in_tree_order_with_roots_as_null(self):
        status, body = self.service.request("/api/history/demo%2D002")
        self.assertEqual(status, 200)
        self.assertEqual(body["source"], "synthetic-sqlite")
        self.assertEqual(body["conversation_id"], "demo-002")
        self.assertEqual(body["nodes"], DemoArchive().nodes("demo-002"))
        self.assertIsNone(body["nodes"][0]["parent"])
        self.assertEqual({tuple(sorted(node)) for node in body["nodes"]},
                         {("id", "parent", "role", "text")})

    def test_unknown_ids_are_not_found(self):
        for path in ("/api/history/demo-999", "/api/history/demo%2F001", "/api/history/%20"):
            with self.subTest(path=path):
                status, body = self.service.request(path)
                self.assertEqual(status, 404)
                self.assertNotIn("nodes", body)


if __name__ == "__main__":
    unittest.main()
