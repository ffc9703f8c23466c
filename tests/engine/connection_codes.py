"""The codes the connections script can print, read from its source.

    python3 connection_codes.py <engine folder>

prints one JSON object: "errors", the codes a reply's "error" can carry (the
first argument of every ConfigError, TunnelError and ProbeError the script
raises, every "error" member it writes and every code it hands to a reply);
"details", the codes a diagnostics check's "detail" can carry (its written
details, the states it maps to details, the tunnel states, and the settings
errors a client check reports); "tunnel_states", the states of the reply's
"tunnel". The program's tests check each against its tables, so a new code
cannot reach the user as a bare word.
"""

import ast
import json
import os
import sys

ERROR_TYPES = ("ConfigError", "TunnelError", "ProbeError")
# The modules that read a client's settings file for its check.
SETTINGS_READERS = ("configfile.py", "settings.py")


def _strings(node):
    return {child.value for child in ast.walk(node)
            if isinstance(child, ast.Constant) and isinstance(child.value, str)}


def _name(node):
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Attribute):
        return node.attr
    return None


def codes(engine):
    package = os.path.join(engine, "mnemora_connections")
    errors, details, states, config_errors = set(), set(), set(), set()
    for file_name in sorted(os.listdir(package)):
        if not file_name.endswith(".py"):
            continue
        with open(os.path.join(package, file_name), encoding="utf-8") as source:
            tree = ast.parse(source.read(), file_name)
        for node in ast.walk(tree):
            if isinstance(node, ast.Call):
                name = _name(node.func)
                if name in ERROR_TYPES and node.args and isinstance(node.args[0], ast.Constant):
                    errors.add(node.args[0].value)
                    if name == "ConfigError" and file_name in SETTINGS_READERS:
                        config_errors.add(node.args[0].value)
                elif name == "_reply" and len(node.args) > 1:
                    errors |= _strings(node.args[1])
            elif isinstance(node, ast.Dict):
                for key, value in zip(node.keys, node.values):
                    # (The MCP server's JSON-RPC errors are objects, not codes.)
                    if isinstance(key, ast.Constant) and key.value == "error" \
                            and not isinstance(value, ast.Dict):
                        errors |= _strings(value)
                    elif isinstance(key, ast.Constant) and key.value == "detail":
                        details |= _strings(value)
            elif isinstance(node, ast.Assign):
                targets = {_name(target) for target in node.targets}
                if "_DIAGNOSIS_DETAIL" in targets:
                    details |= {pair.elts[1].value for pair in node.value.values}
                elif "tunnel_check" in targets:
                    details |= _strings(node.value) - {"pass", "info", "warn"}
            elif isinstance(node, ast.FunctionDef) and node.name == "state" \
                    and file_name == "tunnel.py":
                for child in ast.walk(node):
                    if isinstance(child, ast.Return):
                        states |= _strings(child.value)
    # A client whose settings file cannot be read is reported with the
    # reader's error code as its detail; the tunnel's state is the tunnel
    # check's detail.
    details |= config_errors | states
    return {"errors": sorted(errors), "details": sorted(details), "tunnel_states": sorted(states)}


if __name__ == "__main__":
    json.dump(codes(sys.argv[1]), sys.stdout)
    sys.stdout.write("\n")
