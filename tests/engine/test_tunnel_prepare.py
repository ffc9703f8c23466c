"""The ChatGPT tunnel's "tunnel_prepare": the checks of the request and of the
chosen client file, and the private setup it leaves."""

import json
import os
import stat

from tunnel_fixtures import API_KEY, TUNNEL_ID, TunnelCase


class PrepareTest(TunnelCase):
    def test_a_complete_private_setup_and_the_key_only_in_its_file(self):
        chosen = self.client_file("elf")
        reply = self.prepare(chosen, tunnel_id="  " + TUNNEL_ID + "\n", api_key="\t" + API_KEY + " \n")
        self.assertEqual(reply["ok"], True, reply)
        self.assertNotIn(API_KEY, json.dumps(reply))
        self.assertEqual(reply["tunnel"]["state"], "tunnel_autostart_needed")

        self.assertEqual(sorted(os.listdir(self.tunnel)), ["tunnel-client", "tunnel.env", "tunnel.json"])
        self.assertEqual(sorted(os.listdir(self.data)), ["chatgpt-tunnel"])  # no staging left
        modes = {name: stat.S_IMODE(os.lstat(os.path.join(self.tunnel, name)).st_mode)
                 for name in os.listdir(self.tunnel)}
        self.assertEqual(modes, {"tunnel-client": 0o700, "tunnel.env": 0o600, "tunnel.json": 0o600})
        self.assertEqual(stat.S_IMODE(os.stat(self.tunnel).st_mode), 0o700)
        with open(chosen, "rb") as original, open(os.path.join(self.tunnel, "tunnel-client"), "rb") as copy:
            self.assertEqual(original.read(), copy.read())
        with open(os.path.join(self.tunnel, "tunnel.env"), encoding="utf-8") as env:
            lines = [line for line in env.read().splitlines() if not line.startswith("#")]
        self.assertEqual(lines, ["OPENAI_TUNNEL_ID=" + TUNNEL_ID, "OPENAI_API_KEY=" + API_KEY,
                                 "XDG_DATA_HOME=" + os.path.dirname(self.data)])
        self.assertEqual(self.files_containing(API_KEY),
                         [".local/share/pl.telvik.mnemora.beta/chatgpt-tunnel/tunnel.env"])

    def test_refused_requests_leave_nothing_behind(self):
        valid = {"tunnel_id": TUNNEL_ID, "api_key": API_KEY, "client_file": ""}
        cases = [
            (b"", "tunnel_invalid_input"),
            (b"not json", "tunnel_invalid_input"),
            (b"[]", "tunnel_invalid_input"),
            (json.dumps(dict(valid, api_key=5)).encode(), "tunnel_invalid_input"),
            (json.dumps({"tunnel_id": TUNNEL_ID, "api_key": API_KEY}).encode(), "tunnel_invalid_input"),
            (b"{" + b" " * 70000 + b"}", "tunnel_invalid_input"),
            (json.dumps(dict(valid, tunnel_id="abc")).encode(), "tunnel_invalid_id"),
            (json.dumps(dict(valid, tunnel_id="tunnel_x\nOPENAI_API_KEY=1")).encode(), "tunnel_invalid_id"),
            (json.dumps(dict(valid, api_key="   ")).encode(), "tunnel_invalid_key"),
            (json.dumps(dict(valid, api_key="sk-short")).encode(), "tunnel_invalid_key"),
            (json.dumps(dict(valid, api_key=API_KEY + "\nXDG_DATA_HOME=/tmp")).encode(), "tunnel_invalid_key"),
            (json.dumps(valid).encode(), "tunnel_binary_missing"),
            (json.dumps(dict(valid, client_file="tunnel-client")).encode(), "tunnel_binary_missing"),
            (json.dumps(dict(valid, client_file=os.path.join(self.downloads, "none"))).encode(),
             "tunnel_binary_missing"),
        ]
        for kind in ("link", "script", "writable", "group_writable", "folder", "library"):
            cases.append((json.dumps(dict(valid, client_file=self.client_file(kind))).encode(),
                          "tunnel_binary_invalid"))
        if os.geteuid() == 0:
            foreign = self.client_file("elf", name="foreign")
            os.chown(foreign, 65534, 65534)
            cases.append((json.dumps(dict(valid, client_file=foreign)).encode(), "tunnel_binary_invalid"))
        for data, code in cases:
            with self.subTest(code=code, data=data[:80]):
                reply = self.run_with_input("tunnel_prepare", data)
                self.assertEqual((reply["ok"], reply.get("error")), (False, code))
                self.assertEqual(reply["tunnel"]["state"], "tunnel_setup_needed")
                self.assertFalse(os.path.lexists(self.tunnel))
                if os.path.isdir(self.data):
                    self.assertEqual([name for name in os.listdir(self.data) if "tunnel" in name], [])

    def test_an_existing_setup_is_never_replaced(self):
        self.assertTrue(self.prepare()["ok"])
        before = self.snapshot(self.tunnel)
        reply = self.prepare(self.client_file("elf", name="newer"), api_key="sk-" + "B" * 30)
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_existing_setup"))
        self.assertEqual(self.snapshot(self.tunnel), before)

    def test_a_data_location_the_service_files_cannot_hold_is_refused(self):
        odd = os.path.join(self.temp, "da$ta")
        reply = self.prepare(env=self.env(XDG_DATA_HOME=odd))
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_unsafe_path"))
        self.assertFalse(os.path.lexists(os.path.join(odd, "pl.telvik.mnemora.beta", "chatgpt-tunnel")))
