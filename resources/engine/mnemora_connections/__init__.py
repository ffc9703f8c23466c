"""The connections script: AI clients' MCP registrations and the archive's MCP server.

The command-line entry is mcp_connections.py beside this package; everything
here is standard library only.
"""
