#!/usr/bin/env python3
"""Mnemora's connections script: the AI clients' MCP registrations, the
read-only MCP server of the local archive and the ChatGPT tunnel.

    mcp_connections.py scan | test | diagnose
    mcp_connections.py tunnel_status | tunnel_prepare | tunnel_install | tunnel_upgrade
    mcp_connections.py connect | repair | disconnect <client id>
    mcp_connections.py serve
    mcp_connections.py tunnel_run <data home>

Each action prints exactly one JSON object on standard output; "serve" speaks
the Model Context Protocol on standard input and output instead, and
"tunnel_run" becomes the tunnel client. Run with
"-I", "-B" by the program and by the AI clients it registers the server with.
"""

import os
import sys

# Isolated mode (-I) leaves the script's folder off the module path.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from mnemora_connections.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
