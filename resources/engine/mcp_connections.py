#!/usr/bin/env python3
"""Mnemora's connections script: the AI clients' MCP registrations and the
read-only MCP server of the local archive.

    mcp_connections.py scan | test | diagnose | tunnel_status
    mcp_connections.py connect | repair | disconnect <client id>
    mcp_connections.py serve

Each action prints exactly one JSON object on standard output; "serve" speaks
the Model Context Protocol on standard input and output instead. Run with
"-I", "-B" by the program and by the AI clients it registers the server with.
"""

import os
import sys

# Isolated mode (-I) leaves the script's folder off the module path.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from mnemora_connections.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
