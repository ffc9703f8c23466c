"""Gemini Apps activity (Google Takeout "My Activity" JSON) into conversations.

Activity entries carry no conversation id. Turns are grouped by the id in
`titleUrl` when there is one, otherwise by time: a gap of more than
`SESSION_GAP` seconds starts a new conversation. Ids derive from each turn's
time and prompt only, so importing the same Takeout again finds the same
conversations and nodes. Regenerated answers (several `safeHtmlItem`s) become
sibling variants under their prompt, the first one being the default.

Folder, file and prefix texts are translated into the account's language, so
entries are recognised by their shape, and a prompt prefix other than the
English one is learnt from the file: the first word shared by nearly every
answered entry.
"""

import hashlib
import html
import html.parser
import re
from collections import Counter

from . import limits
from .failure import ImportFailure
from .model import Conversation, Node, NodeIds, clean_text, to_epoch

PREFIX = "mn:gemini:"
SESSION_GAP = 30 * 60
PROMPT_PREFIX = "Prompted "
# English entries that record an action, not a turn.
ACTION_PREFIXES = ("Created ", "Used ", "Selected preferred draft", "Gave feedback")
_APP_ID = re.compile(r"/app/([A-Za-z0-9_-]{6,128})")


def is_activity(entry):
    if not isinstance(entry.get("title"), str) or "time" not in entry:
        return False
    header = entry.get("header")
    if isinstance(header, str) and "Gemini" in header:
        return True
    products = entry.get("products")
    return isinstance(products, list) and any(isinstance(p, str) and "Gemini" in p for p in products)


class _Text(html.parser.HTMLParser):
    BLOCKS = {"p", "div", "br", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "tr",
              "table", "blockquote", "hr"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []

    def handle_starttag(self, tag, attrs):
        if tag in self.BLOCKS:
            self.out.append("\n")
        if tag == "li":
            self.out.append("\u2022 ")

    def handle_endtag(self, tag):
        # A list item ends where the next one (or the list) starts a line.
        if tag in self.BLOCKS and tag != "li":
            self.out.append("\n")

    def handle_data(self, data):
        self.out.append(data)


def html_to_text(markup):
    parser = _Text()
    try:
        parser.feed(markup)
        parser.close()
        text = "".join(parser.out)
    except Exception:  # a malformed fragment still yields its visible characters
        text = html.unescape(re.sub(r"<[^>]*>", " ", markup))
    text = re.sub(r"[ \t\r\f\v]+\n", "\n", text)
    text = re.sub(r"\n{3,}", "\n\n", text)
    return text.strip()


class _Turn:
    __slots__ = ("time", "stamp", "title", "answers", "key", "order")

    def __init__(self, time, stamp, title, answers, key, order):
        self.time, self.stamp, self.title, self.answers, self.key, self.order = \
            time, stamp, title, answers, key, order


class Collector:
    """Gathers the activity entries of one file; `conversations()` groups them."""

    def __init__(self, source_label):
        self.source_label = source_label
        self.turns = []
        self.skipped = 0

    def add(self, entry):
        if len(self.turns) >= limits.MAX_GEMINI_ACTIVITIES:
            raise ImportFailure("too_many_conversations")
        title = clean_text(entry["title"])
        stamp = entry.get("time") if isinstance(entry.get("time"), str) else ""
        answers = []
        items = entry.get("safeHtmlItem")
        if isinstance(items, list):
            for item in items:
                if isinstance(item, dict) and isinstance(item.get("html"), str):
                    answers.append(clean_text(html_to_text(item["html"])))
        if title.startswith(ACTION_PREFIXES) or (not answers and not title.startswith(PROMPT_PREFIX)):
            self.skipped += 1
            return
        url = entry.get("titleUrl")
        match = _APP_ID.search(url) if isinstance(url, str) else None
        self.turns.append(_Turn(to_epoch(stamp), clean_text(stamp), title, answers,
                                match.group(1) if match else None, len(self.turns)))

    def _prompt_prefix(self):
        foreign = [t.title for t in self.turns if not t.title.startswith(PROMPT_PREFIX)]
        if len(foreign) < 2:
            return None
        words = Counter(title.split(" ", 1)[0] for title in foreign if " " in title)
        if not words:
            return None
        word, count = words.most_common(1)[0]
        return word + " " if count >= 0.9 * len(foreign) else None

    def conversations(self):
        learnt = self._prompt_prefix()

        def prompt_of(title):
            for prefix in (PROMPT_PREFIX, learnt):
                if prefix and title.startswith(prefix):
                    return title[len(prefix):]
            return title

        # The file is newest first; the archive wants each conversation oldest first.
        turns = sorted(self.turns, key=lambda t: (t.time is None, t.time or 0.0, -t.order))
        groups, by_key, current, last_time = [], {}, None, None
        for turn in turns:
            if turn.key is not None:
                group = by_key.get(turn.key)
                if group is None:
                    group = by_key[turn.key] = []
                    groups.append((turn.key, group))
                group.append(turn)
                continue
            if current is None or turn.time is None or last_time is None or turn.time - last_time > SESSION_GAP:
                current = []
                groups.append((None, current))
            current.append(turn)
            last_time = turn.time
        for key, group in groups:
            yield self._conversation(key, group, prompt_of)

    def _conversation(self, key, group, prompt_of):
        first = group[0]
        if key is not None:
            conv_id = PREFIX + key
        else:
            conv_id = PREFIX + "t" + _digest(first.stamp, first.title)[:24]
        conversation = Conversation(conv_id, "gemini")
        conversation.source_file = self.source_label
        ids, nodes, previous = NodeIds(), [], None
        for turn in group:
            digest = _digest(turn.stamp, turn.title)[:20]
            prompt_id = ids.claim(f"p-{digest}", None)
            nodes.append(Node(prompt_id, previous, "user", "text", turn.time, [prompt_of(turn.title)]))
            previous = prompt_id
            for index, answer in enumerate(turn.answers):
                answer_id = ids.claim(f"a-{digest}-{index}", None)
                nodes.append(Node(answer_id, prompt_id, "assistant", "text", turn.time, [answer]))
                if index == 0:
                    previous = answer_id
        # Preferred leaf: the last turn's first answer (or its prompt).
        times = [t.time for t in group if t.time is not None]
        conversation.settle(nodes, previous, None, min(times) if times else None, max(times) if times else None)
        return conversation


def _digest(stamp, title):
    return hashlib.sha256(f"{stamp}\n{title}".encode("utf-8", "surrogatepass")).hexdigest()
