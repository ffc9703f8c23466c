"""The local service: its loopback HTTP server, the demonstration archive and
its endpoints, and the attachment library's endpoints.

The command-line entry is fixture_server.py beside this package (the
demonstration importer, import_cli.py, reads the demonstration archive from
here too). The scripts run with "-I", so this folder is not on the module path
by itself: each script adds its own folder explicitly before importing from here.
"""
