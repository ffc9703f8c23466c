"""Code shared by the shipped scripts.

The scripts run with "-I", so this folder is not on the module path by itself:
each script adds its own folder explicitly before importing from here.
"""
