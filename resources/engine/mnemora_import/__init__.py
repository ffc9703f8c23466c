"""Reading provider exports (ChatGPT, Claude, Gemini) into the Mnemora archive.

The command-line entry is managed_import.py beside this package; everything here
is standard library only and never writes to the export files it reads.
"""
