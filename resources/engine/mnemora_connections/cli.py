"""The actions of the connections script.

    mcp_connections.py scan | test | diagnose
    mcp_connections.py tunnel_status | tunnel_prepare | tunnel_install | tunnel_upgrade
    mcp_connections.py connect | repair | disconnect <client id>
    mcp_connections.py serve
    mcp_connections.py tunnel_run <data home>

Every action but "serve" and "tunnel_run" prints exactly one JSON object on standard output:
"ok", and by action the clients, the test's counts, the diagnostics report or
an "error" code. Nothing else is written there; standard error stays unused.
"serve" speaks MCP on standard input and output until its input ends;
"tunnel_run" becomes the ChatGPT tunnel's client (the tunnel modules say how).
"""

import os
import sys

# The modules each action needs are imported by that action: "serve" starts
# at every session of an AI client, and its first answer waits for nothing else.

REPORT_SCHEMA = 1
CLIENT_ACTIONS = ("connect", "repair", "disconnect")
TUNNEL_ACTIONS = ("tunnel_prepare", "tunnel_install", "tunnel_upgrade")

_DIAGNOSIS_DETAIL = {
    "connected": ("pass", "connected"),
    "needs_repair": ("warn", "needs_repair"),
    "available": ("info", "ready_to_connect"),
    "not_installed": ("info", "not_installed"),
    "conflict": ("warn", "configuration_conflict"),
}


def tunnel_info():
    """The ChatGPT tunnel: what is set up on this computer and what runs."""
    from . import tunnel

    return tunnel.status_info()


def scan():
    from . import clients, install

    listed = []
    for client in clients.CLIENTS:
        state, _ = clients.state(client)
        listed.append({"id": client.id, "installed": state != "not_installed", "state": state})
    return {"ok": True, "app_location_ok": install.location_is_stable(), "clients": listed,
            "tunnel": tunnel_info()}


def test():
    from . import probe

    try:
        conversations, nodes = probe.run()
    except probe.ProbeError as error:
        return {"ok": False, "error": error.code}
    return {"ok": True, "conversations": conversations, "nodes": nodes}


def diagnose():
    """States and counts only: no paths, no contents, no credentials."""
    from . import clients, install, probe

    stable = install.location_is_stable()
    runtime = install.runtime_present()
    checks = [
        {"id": "app_location", "state": "pass" if stable else "fail",
         "detail": "applications_folder" if stable else "move_app_to_applications"},
        {"id": "bundled_runtime", "state": "pass" if runtime else "fail",
         "detail": "bridge_files_present" if runtime else "bridge_missing"},
    ]
    report = {"schema": REPORT_SCHEMA, "app_build": install.app_build(), "read_only": True}
    if runtime:
        try:
            report["conversations"], report["nodes"] = probe.run()
            checks.append({"id": "local_mcp", "state": "pass", "detail": "readonly_status_verified"})
        except probe.ProbeError:
            checks.append({"id": "local_mcp", "state": "fail", "detail": "bridge_test_failed"})
    else:
        checks.append({"id": "local_mcp", "state": "warn", "detail": "not_tested"})
    for client in clients.CLIENTS:
        state, problem = clients.state(client)
        check_state, detail = _DIAGNOSIS_DETAIL[state]
        if problem:
            check_state, detail = "warn", problem
        checks.append({"id": "client_" + client.id, "state": check_state, "detail": detail})
    try:
        state = tunnel_info()["state"]
        # Not set up is a choice, not a fault; set up but not ready needs a look.
        tunnel_check = ("pass" if state == "tunnel_ready" else
                        "info" if state == "tunnel_setup_needed" else "warn", state)
    except Exception:  # noqa: BLE001 - the other checks still count
        tunnel_check = ("warn", "tunnel_status_unavailable")
    checks.append({"id": "client_chatgpt_tunnel", "state": tunnel_check[0],
                   "detail": tunnel_check[1]})
    report["checks"] = checks
    return {"ok": True, "diagnostics": report}


def change(action, client_id):
    from . import clients
    from .configfile import ConfigError

    try:
        changed = clients.change(client_id, action)
    except ConfigError as error:
        return {"ok": False, "error": error.code}
    # Clients read their MCP settings when they start.
    return {"ok": True, "restart_client": changed}


def reply_for(arguments):
    action = arguments[0] if arguments else ""
    if action == "scan" and len(arguments) == 1:
        return scan()
    if action == "test" and len(arguments) == 1:
        return test()
    if action == "diagnose" and len(arguments) == 1:
        return diagnose()
    if action == "tunnel_status" and len(arguments) == 1:
        return {"ok": True, "tunnel": tunnel_info()}
    if action in TUNNEL_ACTIONS and len(arguments) == 1:
        from . import tunnel

        if action == "tunnel_prepare":
            return tunnel.prepare(sys.stdin.buffer)
        return tunnel.install_autostart() if action == "tunnel_install" else tunnel.upgrade()
    if action in CLIENT_ACTIONS and len(arguments) == 2:
        return change(action, arguments[1])
    return {"ok": False, "error": "unsupported_action"}


def _print(reply):
    import json

    data = json.dumps(reply, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(1, view):]
    except OSError:
        pass  # nobody reads the reply any more; what was done stays done


def main(arguments):
    if arguments == ["serve"]:
        from . import server

        return server.serve()
    if arguments[:1] == ["tunnel_run"]:
        from . import tunnel

        return tunnel.run(arguments[1:])
    # Whatever a library might print must not reach the reply.
    sys.stdout = sys.stderr
    try:
        reply = reply_for(arguments)
    except Exception:  # noqa: BLE001 - the program needs its one reply
        reply = {"ok": False, "error": "internal_error"}
    _print(reply)
    return 0
